// When each byte the simulated radio sends may go out: the output side of the fault options.
//
// Pure (time is passed in, in microseconds of a monotonic clock), so the timing rules are easy to
// follow: a reply is due `delay` after it was made, never before the reply ahead of it; with a
// chunk size it is cut into pieces `gap` apart; with garbage a junk piece follows it at once; with
// pacing bytes go out one character time (11 bits at 4800 baud) apart, timed from the first byte
// of a run as a real line times them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace radiosim {

using Micros = std::int64_t;

inline constexpr Micros kBaud = 4800;
inline constexpr Micros kCharBits = 11;  ///< 8N2: start, 8 data, 2 stop bits.
/// One character at 4800 baud: 11/4800 s, rounded down.
inline constexpr Micros kCharTimeMicros = kCharBits * 1'000'000 / kBaud;

struct ScheduleOptions {
  Micros delay = 0;
  int chunk = 0;  ///< 0: whole replies.
  Micros gap = 0;
  bool garbage = false;
  bool pace = false;
};

class OutputSchedule {
 public:
  explicit OutputSchedule(ScheduleOptions options) : options_(options) {}

  /// Queues one reply (or any block of bytes) made at `now`.
  void queue(const std::string& reply, Micros now);

  /// When the next bytes may go out; nothing when the queue is empty.
  std::optional<Micros> nextDue() const;

  /// The bytes that may go out at `now` (one byte when pacing); removes them from the queue.
  std::string take(Micros now);

  /// Puts back bytes take() gave that could not be written; they go out first.
  void putBack(const std::string& bytes);

  void clear() { pieces_.clear(); }
  bool empty() const { return pieces_.empty(); }

 private:
  struct Piece {
    std::string bytes;
    Micros due;
  };
  std::deque<Piece> pieces_;
  ScheduleOptions options_;
  Micros lastDue_ = 0;  ///< Due time of the last piece queued: order is kept.
  /// Pacing: the line is busy until then, `lineBytes_` characters after `lineStart_`.
  Micros lineFree() const;
  Micros lineStart_ = 0;
  Micros lineBytes_ = 0;
  std::size_t garbageIndex_ = 0;
};

}  // namespace radiosim
