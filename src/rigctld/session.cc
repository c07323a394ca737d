#include "rigctld/session.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cat/commands.h"
#include "rigctld/radio_caps.h"

namespace pelta::rigctld {
namespace {

using Args = std::vector<std::string_view>;

/// What serving one command gives: an answer now, or a write to wait on.
struct Result {
  int code = 0;
  /// A read's values: label (extended form) and text.
  std::vector<std::pair<std::string_view, std::string>> values;
  /// Sent as it is, in either form.
  std::optional<std::string> literal;
  /// Lines sent after the values, in either form (\get_modes' bandwidths, \dump_caps' text).
  std::optional<std::string> literalTail;
  /// The plain form ends in "RPRT 0" after the values too.
  bool plainReport = false;
  std::optional<RadioWrite> write;
  bool close = false;
};

Result error(int code) {
  Result r;
  r.code = code;
  return r;
}
Result done() {
  return Result{};
}
Result value(std::string_view label, std::string text) {
  Result r;
  r.values.emplace_back(label, std::move(text));
  return r;
}
Result send(cat::Query query) {
  Result r;
  r.write.emplace();
  r.write->sets = std::max(query.reports, 1);
  r.write->query = std::move(query);
  return r;
}

std::optional<long> parseInteger(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

/// A frequency as Hamlib clients write it ("14074000" or "14074000.000000"), to the hertz.
std::optional<Hertz> parseHertz(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (!std::isfinite(v) || v < 0 || v > 1e12) return std::nullopt;
  return static_cast<Hertz>(std::llround(v));
}

/// The VFO a function selects; nothing for memory and other functions.
std::optional<Vfo> vfoOf(Function f) {
  if (f == Function::kVfoA) return Vfo::kA;
  if (f == Function::kVfoB) return Vfo::kB;
  return std::nullopt;
}

/// A write ends in the identity query: the radio answers in order, so its answer comes after
/// every report the write's sets bring (with automatic reports on, one a set), and closes the
/// write's exchange.
cat::Query thenFence(std::string commands) {
  return cat::thenIdentity(std::move(commands));
}

std::string vfoName(Function f) {
  switch (f) {
    case Function::kVfoA:
      return "VFOA";
    case Function::kVfoB:
      return "VFOB";
    case Function::kMemory:
      return "MEM";
    default:
      return "None";
  }
}

/// A VFO as Hamlib names it; nullopt for a name it does not know, kOther for "currVFO".
std::optional<Function> parseVfo(std::string_view name) {
  struct Row {
    std::string_view name;
    Function f;
  };
  static constexpr std::array<Row, 7> kRows{{{"VFOA", Function::kVfoA},
                                             {"Main", Function::kVfoA},
                                             {"VFO", Function::kVfoA},
                                             {"VFOB", Function::kVfoB},
                                             {"Sub", Function::kVfoB},
                                             {"MEM", Function::kMemory},
                                             {"currVFO", Function::kOther}}};
  for (const Row& r : kRows) {
    if (r.name == name) return r.f;
  }
  return std::nullopt;
}

/// The mode to set for a Hamlib mode and passband: CW with a narrow passband (or "no change",
/// -1, while `current` is CW narrow) is CW narrow.
Mode chooseMode(Mode mode, long passband, std::optional<Mode> current) {
  if (mode != Mode::kCw) return mode;
  const long between = (kCwNarrowPassband + kCwNormalPassband) / 2;
  if (passband > 0 && passband < between) return Mode::kCwn;
  if (passband < 0 && current == Mode::kCwn) return Mode::kCwn;
  return Mode::kCw;
}

/// RU/RD steps of 10 Hz from `current` to `target`, from the present offset when that is
/// shorter than clearing it first (RC).
cat::Query offsetCommand(Hertz current, Hertz target) {
  auto steps = [](Hertz delta) {
    const int count = static_cast<int>(std::llabs(delta) / kOffsetStep);
    return delta > 0 ? cat::offsetUp(count) : cat::offsetDown(count);
  };
  const Hertz delta = target - current;
  const bool reachable = delta % kOffsetStep == 0;
  if (reachable && std::llabs(delta) / kOffsetStep <= 1 + std::llabs(target) / kOffsetStep)
    return thenFence(steps(delta));
  return thenFence(cat::clearOffset() + steps(target));
}

Hertz roundToStep(long hz) {
  const long magnitude = (std::labs(hz) + kOffsetStep / 2) / kOffsetStep * kOffsetStep;
  return hz < 0 ? -magnitude : magnitude;
}

// ---- the commands --------------------------------------------------------------------------

// A frequency or mode command may name the VFO it is for ("f VFOB", "F VFOB 7050000"); Hamlib's
// NET client does so once \chk_vfo answered in the form it takes for that. VFO A and B each have
// their own frequency command (FA, FB), so a named VFO's frequency is read and set without
// selecting it. The mode command acts on the selected VFO only.

Result setFreq(const Args& a, const RadioStatus&, Function vfo, FrequencyRange range) {
  const std::optional<Hertz> hz = parseHertz(a[0]);
  if (!hz || !range.holds(*hz)) return error(kInvalid);
  const std::optional<Vfo> named = vfoOf(vfo);
  if (!named) return error(kUnavailable);  // a memory channel's frequency is not set here
  Result r = send(thenFence(cat::setFrequency(*named, *hz)));
  r.write->tunes = *named;
  r.write->tunedTo = *hz;
  return r;
}

Result setMode(const Args& a, const RadioStatus& s, Function vfo, FrequencyRange) {
  const std::optional<Mode> mode = modeFromHamlib(a[0]);
  const std::optional<long> passband = a.size() > 1 ? parseInteger(a[1]) : -1L;
  if (!mode || !passband) return error(kInvalid);
  if (vfo == s.function) {
    const Mode m = chooseMode(*mode, *passband, s.mode);
    return send(thenFence(cat::setMode(m)));
  }
  // The other VFO's mode: select it for the mode command, then the function selected now.
  if (!vfoOf(vfo) || s.function == Function::kOther) return error(kUnavailable);
  const Mode m = chooseMode(*mode, *passband, vfo == Function::kVfoA ? s.vfoAMode : s.vfoBMode);
  const Function f = s.function;
  return send(thenFence(cat::selectFunction(vfo) + cat::setMode(m) + cat::selectFunction(f)));
}

/// The mode of `vfo`: as the last report that had it selected showed it; for a VFO no report
/// showed yet, the selected one's (as Hamlib's rigctld answers for this radio).
Mode modeOf(const RadioStatus& s, Function vfo) {
  if (vfo == s.function) return s.mode;
  if (vfo == Function::kMemory) return s.memoryMode;
  const std::optional<Mode> seen = vfo == Function::kVfoA ? s.vfoAMode : s.vfoBMode;
  return seen.value_or(s.mode);
}

Hertz frequencyOf(const RadioStatus& s, Function vfo) {
  if (vfo == s.function) return s.frequency;
  if (vfo == Function::kVfoA) return s.vfoA;
  if (vfo == Function::kVfoB) return s.vfoB;
  if (vfo == Function::kMemory) return s.memoryFrequency;
  return s.frequency;
}

/// The VFOs as Hamlib lists them (each name followed by a blank).
constexpr std::string_view kVfoList = "VFOA VFOB MEM ";

Result getFreq(const Args&, const RadioStatus& s, Function vfo, FrequencyRange) {
  return value("Frequency", std::to_string(frequencyOf(s, vfo)));
}

Result getMode(const Args&, const RadioStatus& s, Function vfo, FrequencyRange) {
  const Mode mode = modeOf(s, vfo);
  Result r = value("Mode", std::string(hamlibModeName(mode)));
  r.values.emplace_back("Passband", std::to_string(passbandOf(mode)));
  return r;
}

Result getVfoInfo(const Args& a, const RadioStatus& s, Function, FrequencyRange) {
  if (a[0] == "?") return value("", std::string(kVfoList));
  const std::optional<Function> named = parseVfo(a[0]);
  if (!named) return error(kInvalid);
  const Function vfo = *named == Function::kOther ? s.function : *named;
  const Mode mode = modeOf(s, vfo);
  const std::string_view name = hamlibModeName(mode);
  Result r = value("Freq", std::to_string(frequencyOf(s, vfo)));
  r.values.emplace_back("Mode", name.empty() ? "None" : std::string(name));
  r.values.emplace_back("Width", std::to_string(passbandOf(mode)));
  r.values.emplace_back("Split", s.splitOn ? "1" : "0");
  r.values.emplace_back("SatMode", "0");
  return r;
}

Result setVfo(const Args& a, const RadioStatus&, Function, FrequencyRange) {
  const std::optional<Function> f = parseVfo(a[0]);
  if (!f) return error(kInvalid);
  if (*f == Function::kOther) return done();  // currVFO: already there
  return send(thenFence(cat::selectFunction(*f)));
}

Result getVfo(const Args&, const RadioStatus& s, Function, FrequencyRange) {
  if (s.function == Function::kOther) return error(kProtocol);
  return value("VFO", vfoName(s.function));
}

Result setSplitVfo(const Args& a, const RadioStatus&, Function, FrequencyRange) {
  const std::optional<long> on = parseInteger(a[0]);
  if (!on || (*on != 0 && *on != 1)) return error(kInvalid);
  // The transmit VFO is always VFO B on this radio; the name only has to be one.
  if (a.size() > 1 && !parseVfo(a[1])) return error(kInvalid);
  const bool split = *on == 1;
  return send(thenFence(cat::split(split)));
}

Result getSplitVfo(const Args&, const RadioStatus& s, Function, FrequencyRange) {
  Result r = value("Split", s.splitOn ? "1" : "0");
  r.values.emplace_back("TX VFO", vfoName(s.splitOn ? Function::kVfoB : s.function));
  return r;
}

Result setPtt(const Args& a, const RadioStatus&, Function, FrequencyRange) {
  const std::optional<long> ptt = parseInteger(a[0]);
  if (!ptt || *ptt < 0 || *ptt > 3) return error(kInvalid);
  const bool on = *ptt != 0;  // 1 (CAT), 2 (mic) and 3 (data) all key with TX
  Result r = send(thenFence(on ? cat::transmit() : cat::receive()));
  r.write->transmit = on;
  return r;
}

Result getPtt(const Args&, const RadioStatus& s, Function, FrequencyRange) {
  return value("PTT", s.transmitting ? "1" : "0");
}

Result setOffset(const Args& a, const RadioStatus& s, Function, FrequencyRange) {
  const std::optional<long> hz = parseInteger(a[0]);
  // Compared both ways: the magnitude of the most negative number does not fit its type.
  if (!hz || *hz < -kMaxOffset || *hz > kMaxOffset) return error(kInvalid);
  const Hertz target = roundToStep(*hz);
  return send(offsetCommand(s.offset, target));
}

Result getRit(const Args&, const RadioStatus& s, Function, FrequencyRange) {
  return value("RIT", std::to_string(s.offset));
}

Result getXit(const Args&, const RadioStatus& s, Function, FrequencyRange) {
  return value("XIT", std::to_string(s.offset));
}

Result vfoOp(const Args& a, const RadioStatus&, Function, FrequencyRange) {
  if (a[0] == "UP") return send(thenFence(cat::stepUp()));
  if (a[0] == "DOWN") return send(thenFence(cat::stepDown()));
  static constexpr std::array<std::string_view, 11> kOthers{
      "CPY",       "XCHG", "FROM_VFO", "TO_VFO", "MCL",   "BAND_UP",
      "BAND_DOWN", "LEFT", "RIGHT",    "TUNE",   "TOGGLE"};
  for (std::string_view op : kOthers) {
    if (a[0] == op) return error(kUnavailable);
  }
  return error(kInvalid);
}

Result setMem(const Args& a, const RadioStatus&, Function, FrequencyRange) {
  const std::optional<long> ch = parseInteger(a[0]);
  if (!ch || *ch < 0 || *ch >= kMemoryChannels) return error(kInvalid);
  const int channel = static_cast<int>(*ch);
  return send(thenFence(cat::memorySelect(channel)));
}

Result getMem(const Args&, const RadioStatus& s, Function, FrequencyRange) {
  return value("Memory#", std::to_string(s.memoryChannel));
}

// Split on this radio: receive on VFO A, transmit on VFO B (as Hamlib's TS-440 backend has
// it). The transmit side is VFO B whichever VFO is selected, so a client that selects VFO B
// before it asks (Hamlib does, for a radio that cannot target a VFO) still gets VFO B.

bool onVfo(const RadioStatus& s) {
  return s.function == Function::kVfoA || s.function == Function::kVfoB;
}

Result setSplitFreq(const Args& a, const RadioStatus& s, Function, FrequencyRange range) {
  const std::optional<Hertz> hz = parseHertz(a[0]);
  if (!hz || !range.holds(*hz)) return error(kInvalid);
  if (!onVfo(s)) return error(kUnavailable);
  Result r = send(thenFence(cat::setFrequency(Vfo::kB, *hz)));
  r.write->tunes = Vfo::kB;
  r.write->tunedTo = *hz;
  return r;
}

Result getSplitFreq(const Args&, const RadioStatus& s, Function, FrequencyRange) {
  if (!onVfo(s)) return error(kUnavailable);
  return value("TX Frequency", std::to_string(s.vfoB));
}

Result setSplitMode(const Args& a, const RadioStatus& s, Function, FrequencyRange) {
  const std::optional<Mode> mode = modeFromHamlib(a[0]);
  const std::optional<long> passband = a.size() > 1 ? parseInteger(a[1]) : -1L;
  if (!mode || !passband) return error(kInvalid);
  if (!onVfo(s)) return error(kUnavailable);
  const Mode m = chooseMode(*mode, *passband, s.vfoBMode);
  if (s.function == Function::kVfoB) {
    return send(thenFence(cat::setMode(m)));
  }
  // The mode command sets the selected VFO only: select VFO B for it, then A again.
  return send(thenFence(cat::selectFunction(Function::kVfoB) + cat::setMode(m) +
                        cat::selectFunction(Function::kVfoA)));
}

Result getSplitMode(const Args&, const RadioStatus& s, Function, FrequencyRange) {
  if (!onVfo(s)) return error(kUnavailable);
  const Mode mode = modeOf(s, Function::kVfoB);
  Result r = value("TX Mode", std::string(hamlibModeName(mode)));
  r.values.emplace_back("TX Passband", std::to_string(passbandOf(mode)));
  return r;
}

Result setFunc(const Args& a, const RadioStatus&, Function, FrequencyRange) {
  const std::optional<long> v = parseInteger(a[1]);
  if (!v) return error(kInvalid);
  const bool on = *v != 0;
  if (a[0] == "RIT") return send(thenFence(cat::rit(on)));
  if (a[0] == "XIT") return send(thenFence(cat::xit(on)));
  if (a[0] == "LOCK") return send(thenFence(cat::lock(on)));
  return error(kUnavailable);
}

Result getFunc(const Args& a, const RadioStatus& s, Function, FrequencyRange) {
  if (a[0] == "RIT") return value("Func Status", s.ritOn ? "1" : "0");
  if (a[0] == "XIT") return value("Func Status", s.xitOn ? "1" : "0");
  return error(kUnavailable);
}

Result getPowerstat(const Args&, const RadioStatus&, Function, FrequencyRange) {
  return value("Power Status", "1");
}

Result getLockMode(const Args&, const RadioStatus&, Function, FrequencyRange) {
  // Hamlib's NET client (4.6 and later) reads the value, then an RPRT line.
  Result r = value("Locked", "0");
  r.plainReport = true;
  return r;
}

Result getVfoList(const Args&, const RadioStatus&, Function, FrequencyRange) {
  return value("VFOs", std::string(kVfoList));
}

Result getModes(const Args&, const RadioStatus&, Function, FrequencyRange) {
  Result r = value("Modes", modeList());
  r.literalTail = bandwidths();
  return r;
}

Result dumpCapsText(const Args&, const RadioStatus&, Function, FrequencyRange range) {
  Result r;
  r.literalTail = dumpCaps(range);
  r.plainReport = true;
  return r;
}

// Hamlib commands this radio cannot serve, answered as Hamlib's rigctld answers them for it.
Result noLevels(const Args&, const RadioStatus&, Function, FrequencyRange) {
  return error(kInvalid);  // no level is readable: the name is not one it can take
}

Result unavailable(const Args&, const RadioStatus&, Function, FrequencyRange) {
  return error(kUnavailable);
}

Result deprecated(const Args&, const RadioStatus&, Function, FrequencyRange) {
  return error(kDeprecated);
}

Result getInfo(const Args&, const RadioStatus&, Function, FrequencyRange) {
  return value("Info", "None");
}

Result quit(const Args&, const RadioStatus&, Function, FrequencyRange) {
  Result r;
  r.close = true;
  r.literal = "RPRT 0\n";  // in either form, with no header
  return r;
}

/// `vfo`: the VFO the client named before the arguments, or the selected function if it named
/// none (or "currVFO").
using Handler = Result (*)(const Args&, const RadioStatus&, Function vfo, FrequencyRange range);

/// What a command does besides answering.
enum class Kind {
  kRead,     ///< reads the radio status
  kWrite,    ///< may change the radio
  kSession,  ///< answered without the radio
};

struct Command {
  char shortName;  ///< 0: long name only
  std::string_view longName;
  std::size_t arguments;  ///< at least this many
  /// Words after those that are its arguments too when the line has them: set_mode's
  /// passband, set_split_vfo's transmit VFO (Hamlib's clients always send them).
  std::size_t optional;
  Kind kind;
  /// A VFO name before the arguments is the VFO the command is for (taken off the arguments).
  bool takesVfo;
  Handler handler;
};

constexpr std::array<Command, 40> kCommands{{
    {'F', "set_freq", 1, 0, Kind::kWrite, true, setFreq},
    {'f', "get_freq", 0, 0, Kind::kRead, true, getFreq},
    {'M', "set_mode", 1, 1, Kind::kWrite, true, setMode},
    {'m', "get_mode", 0, 0, Kind::kRead, true, getMode},
    {'V', "set_vfo", 1, 0, Kind::kWrite, false, setVfo},
    {'v', "get_vfo", 0, 0, Kind::kRead, true, getVfo},
    {'I', "set_split_freq", 1, 0, Kind::kWrite, true, setSplitFreq},
    {'i', "get_split_freq", 0, 0, Kind::kRead, true, getSplitFreq},
    {'X', "set_split_mode", 1, 1, Kind::kWrite, true, setSplitMode},
    {'x', "get_split_mode", 0, 0, Kind::kRead, true, getSplitMode},
    {'S', "set_split_vfo", 1, 1, Kind::kWrite, true, setSplitVfo},
    {'s', "get_split_vfo", 0, 0, Kind::kRead, true, getSplitVfo},
    {'T', "set_ptt", 1, 0, Kind::kWrite, true, setPtt},
    {'t', "get_ptt", 0, 0, Kind::kRead, true, getPtt},
    {'J', "set_rit", 1, 0, Kind::kWrite, true, setOffset},
    {'j', "get_rit", 0, 0, Kind::kRead, true, getRit},
    {'Z', "set_xit", 1, 0, Kind::kWrite, true, setOffset},
    {'z', "get_xit", 0, 0, Kind::kRead, true, getXit},
    {'G', "vfo_op", 1, 0, Kind::kWrite, true, vfoOp},
    {'E', "set_mem", 1, 0, Kind::kWrite, true, setMem},
    {'e', "get_mem", 0, 0, Kind::kRead, true, getMem},
    {'U', "set_func", 2, 0, Kind::kWrite, true, setFunc},
    {'u', "get_func", 1, 0, Kind::kRead, true, getFunc},
    {0, "get_powerstat", 0, 0, Kind::kRead, false, getPowerstat},
    {0, "get_vfo_info", 1, 0, Kind::kRead, false, getVfoInfo},
    {0, "get_vfo_list", 0, 0, Kind::kSession, false, getVfoList},
    {0, "get_modes", 0, 0, Kind::kSession, false, getModes},
    {'1', "dump_caps", 0, 0, Kind::kSession, false, dumpCapsText},
    {0, "get_lock_mode", 0, 0, Kind::kSession, false, getLockMode},
    {'l', "get_level", 1, 0, Kind::kSession, true, noLevels},
    {0, "get_dcd", 0, 0, Kind::kSession, true, unavailable},
    {'A', "set_trn", 1, 0, Kind::kSession, false, deprecated},
    {'_', "get_info", 0, 0, Kind::kSession, false, getInfo},
    {0, "chk_vfo", 0, 0, Kind::kSession, false, nullptr},
    {0, "set_vfo_opt", 1, 0, Kind::kSession, false, nullptr},
    {0, "dump_state", 0, 0, Kind::kSession, false, nullptr},
    {'q', "quit", 0, 0, Kind::kSession, false, quit},
    {'Q', "quit", 0, 0, Kind::kSession, false, quit},
    {0, "exit", 0, 0, Kind::kSession, false, quit},
    {0, "quit", 0, 0, Kind::kSession, false, quit},
}};

const Command* findShort(char c) {
  for (const Command& cmd : kCommands) {
    if (cmd.shortName != 0 && cmd.shortName == c) return &cmd;
  }
  return nullptr;
}

const Command* findLong(std::string_view name) {
  for (const Command& cmd : kCommands) {
    if (cmd.longName == name) return &cmd;
  }
  return nullptr;
}

/// CR and LF each end a line, as in Hamlib's rigctld: a CR LF is a line and an empty one.
bool lineEnd(char c) {
  return c == '\r' || c == '\n';
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimFront(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

/// Takes the next word off `s` ("" when none is left).
std::string_view takeWord(std::string_view& s) {
  s = trimFront(s);
  std::size_t n = 0;
  while (n < s.size() && !blank(s[n])) ++n;
  const std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  return word;
}

std::string_view peekWord(std::string_view s) {
  return takeWord(s);
}

/// The separator a response-form character asks for; 0 for none.
char separatorOf(char c) {
  switch (c) {
    case '+':
      return '\n';
    case ';':
    case '|':
    case ',':
      return c;
    default:
      return 0;
  }
}

}  // namespace

void Session::receive(std::string_view bytes, const RadioStatus& status) {
  if (close_ || overlong_) return;
  // Count the line being received as it comes: a line end in a later read cannot save it.
  std::size_t take = bytes.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (lineEnd(bytes[i])) {
      run_ = 0;
    } else if (++run_ > kMaxLine) {
      overlong_ = true;
      take = i + 1;
      break;
    }
  }
  input_.append(bytes.substr(0, take));
  serveLines(status);
  if (input_.size() + lineRest_.size() > kMaxHeld) {
    close_ = true;
    input_.clear();
    lineRest_.clear();
  }
}

std::string Session::takeOutput() {
  return std::exchange(output_, std::string());
}

std::optional<RadioWrite> Session::takeWrite() {
  return std::exchange(write_, std::nullopt);
}

void Session::writeFinished(int code, const RadioStatus& status) {
  if (!waiting_) return;
  waiting_ = false;
  write_.reset();
  if (pending_.separator == 0) {
    output_ += "RPRT " + std::to_string(code) + "\n";
  } else {
    output_ += pending_.header + pending_.separator + "RPRT " + std::to_string(code) + "\n";
  }
  serveLine(std::exchange(lineRest_, std::string()), status);
  serveLines(status);
}

void Session::serveLines(const RadioStatus& status) {
  std::size_t start = 0;
  while (!waiting_ && !close_) {
    const std::size_t end = input_.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      if (overlong_) close_ = true;
      break;
    }
    std::string_view line(input_.data() + start, end - start);
    start = end + 1;
    if (line.size() > kMaxLine) {
      close_ = true;
      break;
    }
    serveLine(line, status);
  }
  if (close_) {
    input_.clear();
  } else {
    input_.erase(0, start);
  }
}

void Session::serveLine(std::string_view line, const RadioStatus& status) {
  for (;;) {
    line = trimFront(line);
    if (line.empty() || close_) return;
    if (waiting_) {
      lineRest_ = std::string(line);
      return;
    }
    serveCommand(line, status);
  }
}

void Session::serveCommand(std::string_view& rest, const RadioStatus& status) {
  // A response-form character applies to the command that follows it, even after a blank.
  Form form;
  while (!rest.empty() && separatorOf(rest.front()) != 0) {
    form.separator = separatorOf(rest.front());
    rest = trimFront(rest.substr(1));
  }
  if (rest.empty()) return;  // a form with no command: nothing asked, nothing answered

  const Command* cmd = nullptr;
  if (rest.front() == '\\') {
    const std::string_view word = takeWord(rest);
    cmd = findLong(word.substr(1));
  } else {
    // A short command is one character; its first argument may follow it without a blank.
    cmd = findShort(rest.front());
    rest.remove_prefix(1);
  }
  if (cmd == nullptr) {
    output_ += "RPRT " + std::to_string(kUnavailable) + "\n";
    rest = {};  // what follows an unknown command cannot be told apart from its arguments
    return;
  }

  Args args;
  Function vfo = status.function;
  bool vfoNamed = false;
  if (cmd->takesVfo && !rest.empty() && !blank(rest.front())) {
    // "F7074000": the first argument right after the command.
  } else if (cmd->takesVfo) {
    if (const std::optional<Function> named = parseVfo(peekWord(rest))) {
      const std::string_view word = takeWord(rest);
      args.push_back(word);
      vfoNamed = true;
      if (*named != Function::kOther) vfo = *named;  // "currVFO": the selected one
    }
  }
  for (std::size_t i = 0; i < cmd->arguments && !peekWord(rest).empty(); ++i) {
    args.push_back(takeWord(rest));
  }
  for (std::size_t i = 0; i < cmd->optional && !peekWord(rest).empty(); ++i) {
    args.push_back(takeWord(rest));
  }
  if (form.separator != 0) {
    form.header = std::string(cmd->longName) + ":";
    for (std::string_view a : args) {
      form.header += ' ';
      form.header += a;
    }
  }
  if (vfoNamed) args.erase(args.begin());

  Result r;
  if (cmd->longName == "chk_vfo") {
    // 0: no VFO need be named before the arguments. Hamlib's NET client then follows the VFO
    // the radio is on (any other answer makes it name the one it saw when it opened).
    r.literal = (form.separator != 0 ? "ChkVFO: " : "") + std::to_string(vfoOpt_) + "\n";
  } else if (cmd->longName == "dump_state") {
    r.literal = dumpState(range_);
  } else if (args.size() < cmd->arguments) {
    r = error(kInvalid);
  } else if (cmd->longName == "set_vfo_opt") {
    // Taken for this client, though the radio has no such option (as Hamlib's rigctld does).
    if (const std::optional<long> opt = parseInteger(args[0])) {
      vfoOpt_ = *opt != 0 ? 1 : 0;
      r = error(kUnavailable);
    } else {
      r = error(kInvalid);
    }
  } else if (cmd->kind != Kind::kSession && !status.known) {
    r = error(kTimedOut);
  } else {
    r = cmd->handler(args, status, vfo, range_);
  }

  if (r.write && access_ != ClientAccess::kAll) {
    // READ refuses every write, `T 0` too; TUNE refuses only what keys the transmitter (a
    // `T 0` only ever stops a transmission).
    const bool keys = r.write->transmit.value_or(true);
    if (access_ == ClientAccess::kRead || (r.write->transmit && keys)) r = error(kDenied);
  }
  if (r.write) {
    write_ = std::move(r.write);
    waiting_ = true;
    pending_ = std::move(form);
    return;
  }
  if (r.close) {
    close_ = true;
    quit_ = true;
  }
  if (r.literal) {
    output_ += *r.literal;
    return;
  }
  const std::string code = "RPRT " + std::to_string(r.code) + "\n";
  if (form.separator == 0) {
    if (r.code != 0 || (r.values.empty() && !r.literalTail)) {
      output_ += code;
      return;
    }
    for (const auto& [label, text] : r.values) output_ += text + "\n";
    if (r.literalTail) output_ += *r.literalTail;
    if (r.plainReport) output_ += code;
    return;
  }
  output_ += form.header + form.separator;
  if (r.code == 0) {
    for (const auto& [label, text] : r.values) {
      output_ += label;
      output_ += ": ";
      output_ += text;
      output_ += form.separator;
    }
    if (r.literalTail) output_ += *r.literalTail;
    // Hamlib ends \get_lock_mode's value with a line end, whatever the separator.
    if (r.plainReport && !r.values.empty()) output_.back() = '\n';
  }
  output_ += code;
}

}  // namespace pelta::rigctld
