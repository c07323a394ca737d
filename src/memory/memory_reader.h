// The memory read: every half of every channel asked with MR, one query at a time, in the
// background. It only hands out requests and fills a MemoryStore with the answers, so a
// program with a screen and a screenless one use it alike.
//
// Whoever runs it asks next() for a request whenever the radio is free and nothing more
// urgent waits; between two channels the read thus gives way to everything else.
// A query that times out stops the read (the time-out report is the exchange's); start()
// goes on from where it stopped.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "link/radio_request.h"
#include "memory/memory_store.h"

namespace pelta {

/// How often a memory query answered for another channel or half is asked again before the
/// half is taken as unread (as a damaged reply is asked again at most twice).
inline constexpr int kOtherAnswerRetries = 2;

class MemoryReader {
 public:
  explicit MemoryReader(MemoryStore& store) : store_(store) {}

  /// Reads every half not known yet, in channel order (on 90-99 the receive half, then the
  /// transmit half). Does nothing when all are known.
  void start();
  /// Forgets what was read and reads every half again.
  void readAgain();
  /// Forgets one channel and reads it again before the rest of the read (after a write: what
  /// the radio holds, never what was meant). Runs even when no read is under way.
  void readBack(int channel);

  /// The next query, when one is due and none of the reader's is at the radio. Its answer
  /// goes to the store; an answer that names another half than the one asked is line noise,
  /// and that half is asked again.
  std::optional<RadioRequest> next();
  /// Queries are due or one is at the radio.
  bool reading() const { return inFlight_ || !pending_.empty(); }
  /// The last read ended on a time-out.
  bool stopped() const { return stopped_; }
  /// Channels whose every half is known, of kMemoryChannelCount.
  int done() const { return store_.channelsKnown(); }
  static constexpr int total() { return kMemoryChannelCount; }

  /// Told after each of the reader's queries ends (answered, rejected or timed out).
  void setProgress(std::function<void()> f) { progress_ = std::move(f); }

 private:
  struct Half {
    int channel;
    bool transmit;
    bool operator==(const Half&) const = default;
  };
  void queue(Half h);
  void finish(Half asked, const Reply& reply);

  MemoryStore& store_;
  std::deque<Half> pending_;
  bool inFlight_ = false;
  int otherAnswers_ = 0;  ///< answers for another half to the query in flight, in a row
  bool stopped_ = false;
  std::function<void()> progress_;
};

/// Makes `request`'s answer also go into `store` when it asks for a memory reply (the status
/// pass's query of the selected channel), so the list shows what any query read.
void feedStore(MemoryStore& store, RadioRequest& request);

}  // namespace pelta
