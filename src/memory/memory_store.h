// What the radio's memory channels hold, as read from it: each half of each channel is either
// known (an MR answer said what it holds) or not yet read.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "cat/replies.h"
#include "memory/memory_channel.h"

namespace pelta {

/// The halves there are to read: a receive half on each channel, a transmit half on 90-99.
inline constexpr int kMemoryHalfCount =
    kMemoryChannelCount + (kMemoryChannelCount - kFirstSplitChannel);

class MemoryStore {
 public:
  MemoryStore();

  /// What an MR answer says, from whoever asked (the memory read or the status pass). The
  /// channel's lockout comes from its receive half's answer; a transmit half's answer of a
  /// channel below 90 is not taken.
  void take(const cat::MemoryReply& reply);
  /// Forgets what was read of one channel (both halves), or of every channel.
  void forget(int channel);
  void forgetAll();

  /// The channel as read so far. Its transmit half is set once that half is known.
  const MemoryChannel& channel(int number) const { return channels_.at(number); }
  bool receiveKnown(int number) const { return receiveKnown_.at(number); }
  bool transmitKnown(int number) const;
  /// Every half the channel holds is known.
  bool known(int number) const;
  /// Channels whose every half is known, and halves known (of kMemoryHalfCount).
  int channelsKnown() const;
  int halvesKnown() const;
  /// Every channel that is known and not empty, in channel order.
  std::vector<MemoryChannel> usedChannels() const;
  /// Every channel that is known, the empty ones included, in channel order.
  std::vector<MemoryChannel> knownChannels() const;

  /// Told the number of a channel whenever what is known of it changes.
  void setChanged(std::function<void(int channel)> f) { changed_ = std::move(f); }

 private:
  void notify(int channel) const;

  std::array<MemoryChannel, kMemoryChannelCount> channels_{};
  std::array<bool, kMemoryChannelCount> receiveKnown_{};
  std::array<bool, kMemoryChannelCount - kFirstSplitChannel> transmitKnown_{};
  std::function<void(int)> changed_;
};

}  // namespace pelta
