/*
 * Builds CAT command text from typed values and works out, from that text, what a command brings
 * back and may change. The plain builders return strings, clamping or reducing their numbers so
 * that each field keeps its width. The sets, ask and then functions pass such strings to
 * described(), which splits them at each ";" and looks every piece up in kEffects to fill in a
 * Query. A new command therefore needs a builder and a row in that table; without the row it
 * counts as touching anything.
 */
#include "cat/commands.h"

#include <algorithm>

#include "cat/models.h"

namespace pelta::cat {

namespace {

constexpr Hertz kMaxHertz = 99'999'999'999;  // 11 digits

std::string onOff(const char* name, bool on) {
  return std::string(name) + (on ? "1;" : "0;");
}

// A count of zero or less gives an empty string, so no command is sent for it.
std::string repeated(const char* command, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += command;
  return out;
}

/// `value` as exactly `width` digits; the caller keeps it inside them.
std::string digits(long long value, int width) {
  // Filled from the right over a row of zeros, so short values come out padded: 14074000 in 11
  // places is 00014074000. A value too wide would lose its leading digits, and a negative one
  // would read as zeros, hence the clamping in the callers.
  std::string out(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10) {
    out[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  }
  return out;
}

std::string hertzDigits(Hertz hz) {
  return digits(std::clamp<Hertz>(hz, 0, kMaxHertz), 11);
}

// Clamped before formatting, so channel 120 becomes 99 and -1 becomes 00.
std::string channelDigits(int channel) {
  return digits(std::clamp(channel, 0, kMemoryChannels - 1), 2);
}

// The remainder keeps this to one character whatever the enum holds, so the fields after it cannot
// shift.
char digitOf(Mode mode) {
  return static_cast<char>('0' + static_cast<int>(mode) % 10);
}

}  // namespace

namespace {
constexpr std::string_view kReportPrefix = "IF";
constexpr std::string_view kMemoryAnswer = "MR";

/// What one command (without its ";") does: whether it is a set, and what it may change. A
/// command with no arguments is a query, except those that are sets by themselves.
struct Effect {
  std::string_view name;
  Touches touches;
  bool bareIsSet;  ///< a set also without arguments (RX, UP, ...)
};
// Searched from the top by name, so the order of rows is free. The flag matters only for a command
// without arguments: "RX;" is a set, while "RT;" only asks.
constexpr Effect kEffects[] = {
    {"FA", kTouchVfoA, false},      {"FB", kTouchVfoB, false},      {"MD", kTouchMode, false},
    {"FN", kTouchSelection, false}, {"MC", kTouchSelection, false}, {"MW", kTouchMemory, false},
    {"UP", kTouchOperating, true},  {"DN", kTouchOperating, true},  {"RU", kTouchOffset, true},
    {"RD", kTouchOffset, true},     {"RC", kTouchOffset, true},     {"RT", kTouchOffset, false},
    {"XT", kTouchOffset, false},    {"RX", kTouchTransmit, true},   {"TX", kTouchTransmit, true},
    {"SP", kTouchSplit, false},     {"SC", kTouchScan, false},      {"AT", kTouchesNothing, false},
    {"LK", kTouchesNothing, false}, {"AI", kTouchAnything, false},  {"ID", kTouchesNothing, false},
    {"IF", kTouchesNothing, false}, {"MR", kTouchesNothing, false},
};

/// The steps that a run may join: each brings one report.
constexpr std::string_view kSteps[] = {"UP;", "DN;", "RU;", "RD;"};

/// `commands` with what answers it, and what its sets do.
Query described(std::string commands, std::string_view answer) {
  Query q{.command = std::move(commands), .answer = answer};
  // These views point into q.command, so the text must not change while the loop runs.
  std::string_view rest = q.command;
  std::string_view first;
  bool oneUnit = true;
  while (!rest.empty()) {
    // A last piece without its ";" is taken whole, so the loop still ends.
    const std::size_t end = rest.find(';');
    const std::string_view one =
        rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(one.size());
    if (first.empty()) first = one;
    // Stays true only while every piece equals the first: "UP;UP;" keeps it, "UP;DN;" loses it.
    oneUnit = oneUnit && one == first;
    const std::string_view name = one.substr(0, 2);
    // Two letters and the ";" make three characters; anything longer carries arguments.
    const bool bare = one.size() <= 3;
    if (name == kReportPrefix && bare) ++q.reports;
    const Effect* effect = nullptr;
    for (const Effect& e : kEffects) {
      // Two letters compared as such: this runs for every query a pass asks.
      if (name.size() == 2 && e.name[0] == name[0] && e.name[1] == name[1]) {
        effect = &e;
        break;
      }
    }
    // An unknown command is taken as a set even when bare, so the caller expects a report and
    // treats everything shown as possibly changed.
    if (effect == nullptr) {
      q.touches |= kTouchAnything;
      ++q.reports;
      continue;
    }
    if (bare && !effect->bareIsSet) continue;  // a query
    // A memory read carries a half and a channel, so by its length it would pass for a set and
    // count a report that no set brings.
    if (name == "MR") continue;                // read, whatever its arguments
    q.touches |= effect->touches;
    // Traced for "FN0;IF;": FN0; adds kTouchSelection and one report, IF; was counted above as the
    // second and then skipped as a query, so reports ends at 2.
    ++q.reports;
  }
  // A command that awaits an answer gets no unit, since text joined after it would follow the
  // query that closes it.
  if (oneUnit && answer.empty()) {
    for (std::string_view step : kSteps) {
      // The unit is taken from kSteps and not from `first`: the literal lives as long as the
      // program, while `first` points into q.command and would dangle once the Query is copied or
      // moved.
      if (first == step) q.unit = step;
    }
  }
  return q;
}
}  // namespace

Query sets(std::string commands) {
  return described(std::move(commands), {});
}

// The answer, unit and fence of `run` stay as they were, which holds only for runs of the same
// unit. Two "UP;" joined with three give five steps and five reports.
void join(Query& run, const Query& more) {
  run.command += more.command;
  run.reports += more.reports;
  run.touches |= more.touches;
}

// The queries a status pass asks are described once: they are the same every time.
Query askIdentity() {
  static const Query kQuery = described(identityQuery(), "ID");
  return kQuery;
}
Query askReports() {
  static const Query kQuery = described(autoInformation(true), kReportPrefix);
  return kQuery;
}
Query askStatus() {
  static const Query kQuery = described(statusQuery(), kReportPrefix);
  return kQuery;
}
Query askFrequency(Vfo vfo) {
  // Both are described on the first call, whichever VFO is asked. The caller gets a copy, so
  // changing it leaves the stored one intact.
  static const Query kA = described(frequencyQuery(Vfo::kA), "FA");
  static const Query kB = described(frequencyQuery(Vfo::kB), "FB");
  return vfo == Vfo::kA ? kA : kB;
}
Query askMemory(int channel, bool transmitHalf) {
  // Every memory read is described alike: only its digits differ.
  static const Query kRead = described(memoryRead(0), kMemoryAnswer);
  // Only the command text is replaced; the answer prefix, zero reports and no touches hold for any
  // channel or half.
  Query q = kRead;
  q.command = memoryRead(channel, transmitHalf);
  return q;
}
bool asksMemory(const Query& query) {
  return query.answer == kMemoryAnswer;
}
Query thenStatus(std::string commands) {
  // The closing IF; adds a report of its own: after one set, reports is 2.
  return described(std::move(commands) + statusQuery(), kReportPrefix);
}
Query thenIdentity(std::string commands) {
  // ID; is a bare query and adds no report, so "UP;UP;ID;" has reports 2, both from the steps.
  Query q = described(std::move(commands) + identityQuery(), "ID");
  q.fence = true;
  return q;
}

std::string askedAgain(const Query& query) {
  return query.fence ? identityQuery() : query.command;
}

std::string identityQuery() {
  return "ID;";
}
std::string autoInformation(bool on) {
  return onOff("AI", on);
}
std::string statusQuery() {
  return "IF;";
}
std::string frequencyQuery(Vfo vfo) {
  return vfo == Vfo::kA ? "FA;" : "FB;";
}
std::string setFrequency(Vfo vfo, Hertz hz) {
  return (vfo == Vfo::kA ? "FA" : "FB") + hertzDigits(hz) + ";";
}
std::string setMode(Mode mode) {
  return std::string("MD") + digitOf(mode) + ";";
}
std::string selectFunction(Function function) {
  return std::string("FN") + static_cast<char>('0' + static_cast<int>(function) % 10) + ";";
}
std::string clearOffset() {
  return "RC;";
}
std::string rit(bool on) {
  return onOff("RT", on);
}
std::string xit(bool on) {
  return onOff("XT", on);
}
std::string receive() {
  return "RX;";
}
std::string transmit() {
  return "TX;";
}
std::string stepUp(int count) {
  return repeated("UP;", count);
}
std::string stepDown(int count) {
  return repeated("DN;", count);
}
std::string offsetUp(int count) {
  return repeated("RU;", count);
}
std::string offsetDown(int count) {
  return repeated("RD;", count);
}
std::string scan(bool on) {
  return onOff("SC", on);
}
std::string split(bool on) {
  return onOff("SP", on);
}
std::string tuner(bool on) {
  return onOff("AT", on);
}
std::string lock(bool on) {
  return onOff("LK", on);
}

std::string memoryRead(int channel, bool transmitHalf) {
  // Written into its shape: the pass asks one every time.
  std::string out = "MR0000;";
  // Positions in "MR0000;": 2 is the half, 3 stays '0', 4 and 5 are the channel. Channel 95's
  // transmit half gives "MR1095;". The half is not checked against the channel.
  out[2] = transmitHalf ? '1' : '0';
  const int c = std::clamp(channel, 0, kMemoryChannels - 1);
  out[4] = static_cast<char>('0' + c / 10);
  out[5] = static_cast<char>('0' + c % 10);
  return out;
}

std::string memoryWrite(const MemoryReply& m) {
  // Fixed at 24 characters. Channel 5 at 14074000 Hz in USB, receive half, no lockout, gives "MW0
  // 050001407400020    ;".
  return std::string("MW") + (m.transmitHalf ? '1' : '0') + ' ' + channelDigits(m.channel) +
         hertzDigits(m.frequency) + digitOf(m.mode) + (m.lockout ? '1' : '0') + "    ;";
}

std::string memorySelect(int channel) {
  return "MC" + channelDigits(channel) + ";";
}

}  // namespace pelta::cat
