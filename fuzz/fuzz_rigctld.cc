// What a network client sends, through the rigctld protocol session.
//
// Input: byte 0 chooses the radio status the session reads (bit 0 a report decoded yet, bits 1-2
// the selected function, bits 3-5 the mode, bit 6 split, bit 7 transmitting); byte 1 chooses how
// writes end (bit k: the k-th write, counted mod 8, times out). The rest is the client's bytes in
// pieces: a length byte n, then up to n % 64 + 1 bytes.
//
// The bytes are fed twice: in those pieces, and one byte at a time. Every write is taken and
// finished right after the receive that made it.
//
// Checked: both feedings give the same text and the same writes, and close at the same point;
// every write is a run of TS-440 CAT commands this server sends ("FA" or "FB" with 11 digits
// inside the receive range, "MD1;" to "MD7;", "FN0;" to "FN2;", "MC" and two digits, the
// flag commands with 0 or 1, the bare TX RX RC RU RD UP DN) ending in "ID;", with at most 128
// offset steps; a write has never been waiting when receive() gave text; nothing comes out after
// the session wants to close.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rigctld/radio_caps.h"
#include "rigctld/session.h"

namespace {

using namespace pelta;
using namespace pelta::rigctld;

/// The radio the sessions are given: an HF one.
const cat::ModelFacts& kModel = cat::modelFacts(Model::kTs440);

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_rigctld: %s\n", what);
    std::abort();
  }
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// One CAT command without its ';'.
bool knownCommand(std::string_view c) {
  if (c.size() < 2) return false;
  const std::string_view name = c.substr(0, 2), arg = c.substr(2);
  if (name == "FA" || name == "FB") {
    if (arg.size() != 11 || !digits(arg)) return false;
    const long long hz = std::atoll(std::string(arg).c_str());
    return kModel.tunable.holds(hz);
  }
  if (name == "MD") return arg.size() == 1 && arg[0] >= '1' && arg[0] <= '7';
  if (name == "FN") return arg.size() == 1 && arg[0] >= '0' && arg[0] <= '2';
  if (name == "MC") return arg.size() == 2 && digits(arg);
  if (name == "SP" || name == "RT" || name == "XT" || name == "LK") return arg == "0" || arg == "1";
  if (name == "TX" || name == "RX" || name == "RC" || name == "RU" || name == "RD" ||
      name == "UP" || name == "DN" || name == "ID")
    return arg.empty();
  return false;
}

void checkWrite(const std::string& command) {
  check(command.size() >= 3 && command.compare(command.size() - 3, 3, "ID;") == 0,
        "a write ends in ID;");
  std::size_t start = 0, steps = 0;
  while (start < command.size()) {
    const std::size_t end = command.find(';', start);
    check(end != std::string::npos, "every CAT command ends in ';'");
    const std::string_view c(command.data() + start, end - start);
    check(knownCommand(c), "a write holds only commands this server sends");
    if (c == "RU" || c == "RD") ++steps;
    start = end + 1;
  }
  check(steps <= kMaxOffset / kOffsetStep + 1, "at most 128 offset steps");
}

struct Run {
  std::string text;
  std::vector<std::string> writes;
  bool closed = false;
};

RadioStatus statusOf(std::uint8_t b) {
  RadioStatus s;
  s.known = b & 1;
  s.function = static_cast<Function>((b >> 1) & 3);
  s.mode = static_cast<Mode>((b >> 3) & 7);
  s.splitOn = b & 0x40;
  s.transmitting = b & 0x80;
  s.frequency = 14'074'000;
  s.vfoA = 14'074'000;
  s.vfoB = 7'074'000;
  s.vfoAMode = Mode::kUsb;
  if (b & 0x08) s.vfoBMode = Mode::kCwn;
  s.offset = (b & 0x10) ? 1270 : -5;
  s.memoryChannel = b % 100;
  return s;
}

void feed(Session& session, Run& run, std::string_view bytes, const RadioStatus& status,
          std::uint8_t timeouts) {
  const bool wasClosed = session.wantsClose();
  session.receive(bytes, status);
  std::string out = session.takeOutput();
  while (std::optional<RadioWrite> w = session.takeWrite()) {
    check(session.waiting(), "a write taken is waited on");
    checkWrite(w->query.command);
    const bool timedOut = (timeouts >> (run.writes.size() % 8)) & 1;
    run.writes.push_back(w->query.command);
    session.writeFinished(timedOut ? kTimedOut : 0, status);
    out += session.takeOutput();
  }
  check(!session.waiting(), "every write was offered to take");
  if (wasClosed) check(out.empty(), "nothing after the session wants to close");
  run.text += out;
  run.closed = session.wantsClose();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const RadioStatus status = statusOf(data[0]);
  const std::uint8_t timeouts = data[1];

  Session pieces(ClientAccess::kAll, &kModel);
  Run a;
  std::string all;
  for (std::size_t i = 2; i < size;) {
    const std::size_t n = std::min<std::size_t>(data[i] % 64 + 1, size - i - 1);
    const std::string_view piece(reinterpret_cast<const char*>(data) + i + 1, n);
    all += piece;
    feed(pieces, a, piece, status, timeouts);
    i += n + 1;
  }

  Session bytes(ClientAccess::kAll, &kModel);
  Run b;
  for (char c : all) feed(bytes, b, std::string_view(&c, 1), status, timeouts);

  check(a.text == b.text, "the same answers however the bytes are split");
  check(a.writes == b.writes, "the same writes however the bytes are split");
  check(a.closed == b.closed, "the same close however the bytes are split");
  return 0;
}
