// Writing a restore plan to the radio: each channel that differs is written with MW and read
// back once with MR, into the store the list shows, and a channel that does not read back as
// written is written once more. Like the memory read it only hands out requests: the memory job
// hands them to the main loop, which asks for one only when the operator's and the clients'
// requests and the status pass have had theirs.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "link/radio_request.h"
#include "memory/memory_store.h"
#include "memory/restore_plan.h"

namespace pelta {

class RestoreWriter {
 public:
  /// How often a channel that does not read back as wanted is written again.
  static constexpr int kRewrites = 1;

  /// Writes `changes` in order. The read-backs go into `store`, which must hold what the radio
  /// held before (the plan was made from it) and outlive the writer. An MR answer that names
  /// another half than the one asked is line noise: that half is asked again.
  RestoreWriter(std::vector<ChannelRestore> changes, MemoryStore& store);

  /// The next request, when one is due and none of the writer's is at the radio.
  std::optional<RadioRequest> next();
  /// Requests are due or one is at the radio.
  bool writing() const { return inFlight_ || !steps_.empty() || channel_ < changes_.size(); }
  /// A read-back timed out: the radio is silent and nothing more is written.
  bool stopped() const { return stopped_; }
  /// Writes no channel after the one being written (which is written and read back first).
  void stopAfterChannel();
  /// stopAfterChannel() left channels of the plan unwritten.
  bool cut() const { return cut_; }

  /// Channels whose first write went out, in order (read back or not).
  const std::vector<int>& written() const { return written_; }
  /// Channels that read back as wanted.
  const std::vector<int>& verified() const { return verified_; }
  /// Channels that still differed after their last write, with what they read back as.
  const std::vector<MemoryChannel>& failed() const { return failed_; }
  /// Channels finished (verified or failed), of total().
  int done() const { return static_cast<int>(verified_.size() + failed_.size()); }
  int total() const { return static_cast<int>(changes_.size()); }
  /// What a channel of the plan must hold.
  const MemoryChannel& wanted(int channel) const;

  /// Told after each channel is finished.
  void setProgress(std::function<void()> f) { progress_ = std::move(f); }

 private:
  struct Step {
    std::optional<cat::MemoryReply> write;  ///< a write, else a read of `transmit`'s half
    bool transmit = false;
  };
  void beginChannel();
  void queueSteps(const ChannelRestore& restore);
  void stepDone(const Step& step, const Reply& reply);
  void check();

  std::vector<ChannelRestore> changes_;
  MemoryStore& store_;
  std::size_t channel_ = 0;  ///< the change being written
  int attempt_ = 0;
  std::deque<Step> steps_;
  bool inFlight_ = false;
  int otherAnswers_ = 0;  ///< answers for another half to the read-back in flight, in a row
  bool stopped_ = false;
  bool stopAfter_ = false, cut_ = false;
  bool channelBegun_ = false;  ///< a request of the current channel went out
  std::vector<int> written_, verified_;
  std::vector<MemoryChannel> failed_;
  std::function<void()> progress_;
};

}  // namespace pelta
