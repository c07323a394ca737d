#include "radiosim/output_schedule.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace radiosim {
namespace {

using namespace std::string_view_literals;

// Line noise of the kinds that hurt a controller: C0 and C1 controls, terminal escape and control
// sequences, 8-bit bytes, stray line ends. None holds ";", so no junk can pass for a reply's end.
constexpr std::array kGarbage = {
    "\x1b[2J\x1b[H"sv,
    "\x00\x07"sv,
    "\x1b]0\x07"sv,
    "\x9b"
    "31m"sv,
    "\xff\xfe"sv,
    "\r\n\x08"sv,
    "\x1b"
    "c"sv,
    "#~\x7f"sv,
    "\x1b[6n"sv,
    "\x90q\x9c"sv,
};

}  // namespace

void OutputSchedule::queue(const std::string& reply, Micros now) {
  if (reply.empty()) return;
  // Never ahead of the reply before; with chunks, a gap separates it from that reply's last piece.
  Micros due = now + options_.delay;
  if (!pieces_.empty()) due = std::max(due, lastDue_ + (options_.chunk > 0 ? options_.gap : 0));
  const std::size_t size =
      options_.chunk > 0 ? static_cast<std::size_t>(options_.chunk) : reply.size();
  for (std::size_t pos = 0; pos < reply.size(); pos += size) {
    if (pos > 0) due += options_.gap;
    pieces_.push_back({reply.substr(pos, size), due});
  }
  if (options_.garbage) {
    pieces_.push_back({std::string(kGarbage[garbageIndex_]), due});
    garbageIndex_ = (garbageIndex_ + 1) % kGarbage.size();
  }
  lastDue_ = due;
}

std::optional<Micros> OutputSchedule::nextDue() const {
  if (pieces_.empty()) return std::nullopt;
  return options_.pace ? std::max(pieces_.front().due, lineFree()) : pieces_.front().due;
}

std::string OutputSchedule::take(Micros now) {
  const std::optional<Micros> due = nextDue();
  if (!due || *due > now) return {};
  Piece& front = pieces_.front();
  std::string out;
  if (options_.pace) {
    out = front.bytes.substr(0, 1);
    front.bytes.erase(0, 1);
    // The line keeps its own clock: a byte sent a little late still ends where the line says, so
    // lateness does not add up over a reply. Sent a character time late or more, the line sat idle
    // and starts again from now.
    Micros start = *due;
    if (now - start >= kCharTimeMicros) start = now;
    if (lineBytes_ == 0 || start != lineFree()) {
      lineStart_ = start;
      lineBytes_ = 0;
    }
    ++lineBytes_;
  } else {
    out = std::move(front.bytes);
    front.bytes.clear();
  }
  if (front.bytes.empty()) pieces_.pop_front();
  return out;
}

Micros OutputSchedule::lineFree() const {
  return lineStart_ + (lineBytes_ * kCharBits * 1'000'000 + kBaud - 1) / kBaud;
}

void OutputSchedule::putBack(const std::string& bytes) {
  if (bytes.empty()) return;
  pieces_.push_front({bytes, 0});
  if (options_.pace) {  // the byte never went out: the line is free
    lineStart_ = 0;
    lineBytes_ = 0;
  }
}

}  // namespace radiosim
