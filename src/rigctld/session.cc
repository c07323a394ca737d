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

/// What a handler is given: the command's arguments, the VFO it is for, the radio status and
/// the client's own state.
struct Call {
  const Args& args;
  /// The VFO the client named before the arguments, or the selected function if it named none
  /// (or "currVFO").
  Function vfo;
  const RadioStatus& status;
  ClientState& client;
  /// The command was asked in an extended response form.
  bool extended;

  /// The frequencies the radio takes: none before it identified itself.
  cat::HertzRange tunable() const {
    return client.model ? client.model->tunable : cat::HertzRange{1, 0};
  }
};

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
/// A write of the set commands `sets`, ending in the identity query: the radio answers in
/// order, so its answer comes after every report the sets bring (with automatic reports on, one
/// a set). The last of those reports ends the write's exchange; without them, the answer does.
Result send(std::string sets) {
  Result r;
  r.write.emplace();
  r.write->query = cat::thenIdentity(std::move(sets));
  r.write->sets = std::max(r.write->query.reports, 1);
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
std::string offsetCommand(Hertz current, Hertz target) {
  auto steps = [](Hertz delta) {
    const int count = static_cast<int>(std::llabs(delta) / kOffsetStep);
    return delta > 0 ? cat::offsetUp(count) : cat::offsetDown(count);
  };
  const Hertz delta = target - current;
  const bool reachable = delta % kOffsetStep == 0;
  if (reachable && std::llabs(delta) / kOffsetStep <= 1 + std::llabs(target) / kOffsetStep)
    return steps(delta);
  return cat::clearOffset() + steps(target);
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

Result setFreq(const Call& c) {
  const std::optional<Hertz> hz = parseHertz(c.args[0]);
  if (!hz || !c.tunable().holds(*hz)) return error(kInvalid);
  const std::optional<Vfo> named = vfoOf(c.vfo);
  if (!named) return error(kUnavailable);  // a memory channel's frequency is not set here
  Result r = send(cat::setFrequency(*named, *hz));
  r.write->tunes = *named;
  r.write->tunedTo = *hz;
  return r;
}

Result setMode(const Call& c) {
  const std::optional<Mode> mode = modeFromHamlib(c.args[0]);
  const std::optional<long> passband = c.args.size() > 1 ? parseInteger(c.args[1]) : -1L;
  if (!mode || !passband) return error(kInvalid);
  if (c.vfo == c.status.function) {
    const Mode m = chooseMode(*mode, *passband, c.status.mode);
    return send(cat::setMode(m));
  }
  // The other VFO's mode: select it for the mode command, then the function selected now.
  if (!vfoOf(c.vfo) || c.status.function == Function::kOther) return error(kUnavailable);
  const Mode m = chooseMode(*mode, *passband,
                            c.vfo == Function::kVfoA ? c.status.vfoAMode : c.status.vfoBMode);
  const Function f = c.status.function;
  return send(cat::selectFunction(c.vfo) + cat::setMode(m) + cat::selectFunction(f));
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

Result getFreq(const Call& c) {
  return value("Frequency", std::to_string(frequencyOf(c.status, c.vfo)));
}

Result getMode(const Call& c) {
  const Mode mode = modeOf(c.status, c.vfo);
  Result r = value("Mode", std::string(hamlibModeName(mode)));
  r.values.emplace_back("Passband", std::to_string(passbandOf(mode)));
  return r;
}

Result getVfoInfo(const Call& c) {
  if (c.args[0] == "?") return value("", std::string(kVfoList));
  const std::optional<Function> named = parseVfo(c.args[0]);
  if (!named) return error(kInvalid);
  const Function vfo = *named == Function::kOther ? c.status.function : *named;
  const Mode mode = modeOf(c.status, vfo);
  const std::string_view name = hamlibModeName(mode);
  Result r = value("Freq", std::to_string(frequencyOf(c.status, vfo)));
  r.values.emplace_back("Mode", name.empty() ? "None" : std::string(name));
  r.values.emplace_back("Width", std::to_string(passbandOf(mode)));
  r.values.emplace_back("Split", c.status.splitOn ? "1" : "0");
  r.values.emplace_back("SatMode", "0");
  return r;
}

Result setVfo(const Call& c) {
  const std::optional<Function> f = parseVfo(c.args[0]);
  if (!f) return error(kInvalid);
  if (*f == Function::kOther) return done();  // currVFO: already there
  return send(cat::selectFunction(*f));
}

Result getVfo(const Call& c) {
  if (c.status.function == Function::kOther) return error(kProtocol);
  return value("VFO", vfoName(c.status.function));
}

Result setSplitVfo(const Call& c) {
  const std::optional<long> on = parseInteger(c.args[0]);
  if (!on || (*on != 0 && *on != 1)) return error(kInvalid);
  // The transmit VFO is always VFO B on this radio; the name only has to be one.
  if (c.args.size() > 1 && !parseVfo(c.args[1])) return error(kInvalid);
  const bool split = *on == 1;
  return send(cat::split(split));
}

Result getSplitVfo(const Call& c) {
  Result r = value("Split", c.status.splitOn ? "1" : "0");
  r.values.emplace_back("TX VFO", vfoName(c.status.splitOn ? Function::kVfoB : c.status.function));
  return r;
}

Result setPtt(const Call& c) {
  const std::optional<long> ptt = parseInteger(c.args[0]);
  if (!ptt || *ptt < 0 || *ptt > 3) return error(kInvalid);
  const bool on = *ptt != 0;  // 1 (CAT), 2 (mic) and 3 (data) all key with TX
  Result r = send(on ? cat::transmit() : cat::receive());
  r.write->transmit = on;
  return r;
}

Result getPtt(const Call& c) {
  return value("PTT", c.status.transmitting ? "1" : "0");
}

Result setOffset(const Call& c) {
  const std::optional<long> hz = parseInteger(c.args[0]);
  // Compared both ways: the magnitude of the most negative number does not fit its type.
  if (!hz || *hz < -kMaxOffset || *hz > kMaxOffset) return error(kInvalid);
  const Hertz target = roundToStep(*hz);
  return send(offsetCommand(c.status.offset, target));
}

Result getRit(const Call& c) {
  return value("RIT", std::to_string(c.status.offset));
}

Result getXit(const Call& c) {
  return value("XIT", std::to_string(c.status.offset));
}

Result vfoOp(const Call& c) {
  if (c.args[0] == "UP") return send(cat::stepUp());
  if (c.args[0] == "DOWN") return send(cat::stepDown());
  static constexpr std::array<std::string_view, 11> kOthers{
      "CPY",       "XCHG", "FROM_VFO", "TO_VFO", "MCL",   "BAND_UP",
      "BAND_DOWN", "LEFT", "RIGHT",    "TUNE",   "TOGGLE"};
  for (std::string_view op : kOthers) {
    if (c.args[0] == op) return error(kUnavailable);
  }
  return error(kInvalid);
}

Result setMem(const Call& c) {
  const std::optional<long> ch = parseInteger(c.args[0]);
  const cat::ModelFacts& model =
      c.client.model ? *c.client.model : cat::modelFacts(Model::kUnknown);
  if (!ch || !model.holdsChannel(static_cast<int>(*ch))) return error(kInvalid);
  const int channel = static_cast<int>(*ch);
  return send(cat::memorySelect(channel));
}

Result getMem(const Call& c) {
  return value("Memory#", std::to_string(c.status.memoryChannel));
}

// Split on this radio: receive on VFO A, transmit on VFO B (as Hamlib's TS-440 backend has
// it). The transmit side is VFO B whichever VFO is selected, so a client that selects VFO B
// before it asks (Hamlib does, for a radio that cannot target a VFO) still gets VFO B.

bool onVfo(const RadioStatus& s) {
  return s.function == Function::kVfoA || s.function == Function::kVfoB;
}

Result setSplitFreq(const Call& c) {
  const std::optional<Hertz> hz = parseHertz(c.args[0]);
  if (!hz || !c.tunable().holds(*hz)) return error(kInvalid);
  if (!onVfo(c.status)) return error(kUnavailable);
  Result r = send(cat::setFrequency(Vfo::kB, *hz));
  r.write->tunes = Vfo::kB;
  r.write->tunedTo = *hz;
  return r;
}

Result getSplitFreq(const Call& c) {
  if (!onVfo(c.status)) return error(kUnavailable);
  return value("TX Frequency", std::to_string(c.status.vfoB));
}

Result setSplitMode(const Call& c) {
  const std::optional<Mode> mode = modeFromHamlib(c.args[0]);
  const std::optional<long> passband = c.args.size() > 1 ? parseInteger(c.args[1]) : -1L;
  if (!mode || !passband) return error(kInvalid);
  if (!onVfo(c.status)) return error(kUnavailable);
  const Mode m = chooseMode(*mode, *passband, c.status.vfoBMode);
  if (c.status.function == Function::kVfoB) {
    return send(cat::setMode(m));
  }
  // The mode command sets the selected VFO only: select VFO B for it, then A again.
  return send(cat::selectFunction(Function::kVfoB) + cat::setMode(m) +
              cat::selectFunction(Function::kVfoA));
}

Result getSplitMode(const Call& c) {
  if (!onVfo(c.status)) return error(kUnavailable);
  const Mode mode = modeOf(c.status, Function::kVfoB);
  Result r = value("TX Mode", std::string(hamlibModeName(mode)));
  r.values.emplace_back("TX Passband", std::to_string(passbandOf(mode)));
  return r;
}

Result setFunc(const Call& c) {
  const std::optional<long> v = parseInteger(c.args[1]);
  if (!v) return error(kInvalid);
  const bool on = *v != 0;
  if (c.args[0] == "RIT") return send(cat::rit(on));
  if (c.args[0] == "XIT") return send(cat::xit(on));
  if (c.args[0] == "LOCK") return send(cat::lock(on));
  return error(kUnavailable);
}

Result getFunc(const Call& c) {
  if (c.args[0] == "RIT") return value("Func Status", c.status.ritOn ? "1" : "0");
  if (c.args[0] == "XIT") return value("Func Status", c.status.xitOn ? "1" : "0");
  return error(kUnavailable);
}

Result getPowerstat(const Call&) {
  return value("Power Status", "1");
}

Result getLockMode(const Call&) {
  // Hamlib's NET client (4.6 and later) reads the value, then an RPRT line.
  Result r = value("Locked", "0");
  r.plainReport = true;
  return r;
}

Result getVfoList(const Call&) {
  return value("VFOs", std::string(kVfoList));
}

Result getModes(const Call& c) {
  Result r = value("Modes", modeList(c.client.model));
  r.literalTail = bandwidths();
  return r;
}

Result dumpCapsText(const Call& c) {
  Result r;
  r.literalTail = dumpCaps(c.client.model);
  r.plainReport = true;
  return r;
}

Result dumpStateText(const Call& c) {
  Result r;
  r.literal = dumpState(c.client.model);
  return r;
}

Result chkVfo(const Call& c) {
  // 0: no VFO need be named before the arguments. Hamlib's NET client then follows the VFO
  // the radio is on (any other answer makes it name the one it saw when it opened).
  Result r;
  r.literal = (c.extended ? "ChkVFO: " : "") + std::to_string(c.client.vfoOpt) + "\n";
  return r;
}

Result setVfoOpt(const Call& c) {
  // Taken for this client, though the radio has no such option (as Hamlib's rigctld does).
  const std::optional<long> opt = parseInteger(c.args[0]);
  if (!opt) return error(kInvalid);
  c.client.vfoOpt = *opt != 0 ? 1 : 0;
  return error(kUnavailable);
}

// Hamlib commands this radio cannot serve, answered as Hamlib's rigctld answers them for it.
Result noLevels(const Call&) {
  return error(kInvalid);  // no level is readable: the name is not one it can take
}

Result unavailable(const Call&) {
  return error(kUnavailable);
}

Result deprecated(const Call&) {
  return error(kDeprecated);
}

Result getInfo(const Call&) {
  return value("Info", "None");
}

Result quit(const Call&) {
  Result r;
  r.close = true;
  r.literal = "RPRT 0\n";  // in either form, with no header
  return r;
}

using Handler = Result (*)(const Call&);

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

constexpr auto kCommands = std::to_array<Command>({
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
    {0, "chk_vfo", 0, 0, Kind::kSession, false, chkVfo},
    {0, "set_vfo_opt", 1, 0, Kind::kSession, false, setVfoOpt},
    {0, "dump_state", 0, 0, Kind::kSession, false, dumpStateText},
    {'q', "quit", 0, 0, Kind::kSession, false, quit},
    {'Q', "quit", 0, 0, Kind::kSession, false, quit},
    {0, "exit", 0, 0, Kind::kSession, false, quit},
    {0, "quit", 0, 0, Kind::kSession, false, quit},
});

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

/// One command as the client wrote it.
struct Parsed {
  const Command* command = nullptr;  ///< nullptr: not a command it knows
  ResponseForm form;
  Function vfo = Function::kOther;
  Args args;
};

/// Takes the first command off `rest` and reads it: its response form, its name, the VFO it
/// names and its arguments. Nothing for a response form with no command after it.
std::optional<Parsed> parse(std::string_view& rest, Function selected) {
  Parsed p;
  // A response-form character applies to the command that follows it, even after a blank.
  while (!rest.empty() && separatorOf(rest.front()) != 0) {
    p.form.separator = separatorOf(rest.front());
    rest = trimFront(rest.substr(1));
  }
  if (rest.empty()) return std::nullopt;  // nothing asked, nothing answered

  if (rest.front() == '\\') {
    const std::string_view word = takeWord(rest);
    p.command = findLong(word.substr(1));
  } else {
    // A short command is one character; its first argument may follow it without a blank.
    p.command = findShort(rest.front());
    rest.remove_prefix(1);
  }
  if (p.command == nullptr) {
    rest = {};  // what follows an unknown command cannot be told apart from its arguments
    return p;
  }
  const Command& cmd = *p.command;
  p.vfo = selected;
  bool vfoNamed = false;
  if (cmd.takesVfo && !rest.empty() && !blank(rest.front())) {
    // "F7074000": the first argument right after the command.
  } else if (cmd.takesVfo) {
    if (const std::optional<Function> named = parseVfo(peekWord(rest))) {
      p.args.push_back(takeWord(rest));
      vfoNamed = true;
      if (*named != Function::kOther) p.vfo = *named;  // "currVFO": the selected one
    }
  }
  for (std::size_t i = 0; i < cmd.arguments && !peekWord(rest).empty(); ++i) {
    p.args.push_back(takeWord(rest));
  }
  for (std::size_t i = 0; i < cmd.optional && !peekWord(rest).empty(); ++i) {
    p.args.push_back(takeWord(rest));
  }
  if (p.form.separator != 0) {
    // The extended form repeats the command as it was asked, the VFO named included.
    p.form.header = std::string(cmd.longName) + ":";
    for (std::string_view a : p.args) {
      p.form.header += ' ';
      p.form.header += a;
    }
  }
  if (vfoNamed) p.args.erase(p.args.begin());
  return p;
}

/// Serves a command the client may give: its arguments checked, then its handler, then what
/// the operator lets clients do.
Result dispatch(const Parsed& p, const RadioStatus& status, ClientState& client,
                ClientAccess access) {
  const Command& cmd = *p.command;
  if (p.args.size() < cmd.arguments) return error(kInvalid);
  if (cmd.kind != Kind::kSession && !status.known) return error(kTimedOut);
  Result r = cmd.handler({p.args, p.vfo, status, client, p.form.separator != 0});
  if (r.write && access != ClientAccess::kAll) {
    // READ refuses every write, `T 0` too; TUNE refuses only what keys the transmitter (a
    // `T 0` only ever stops a transmission).
    const bool keys = r.write->transmit.value_or(true);
    if (access == ClientAccess::kRead || (r.write->transmit && keys)) return error(kDenied);
  }
  return r;
}

/// The text of an answer in the form it was asked in.
std::string format(const Result& r, const ResponseForm& form) {
  if (r.literal) return *r.literal;
  const std::string code = "RPRT " + std::to_string(r.code) + "\n";
  std::string out;
  if (form.separator == 0) {
    if (r.code != 0 || (r.values.empty() && !r.literalTail)) return code;
    for (const auto& [label, text] : r.values) out += text + "\n";
    if (r.literalTail) out += *r.literalTail;
    if (r.plainReport) out += code;
    return out;
  }
  out += form.header + form.separator;
  if (r.code == 0) {
    for (const auto& [label, text] : r.values) {
      out += label;
      out += ": ";
      out += text;
      out += form.separator;
    }
    if (r.literalTail) out += *r.literalTail;
    // Hamlib ends \get_lock_mode's value with a line end, whatever the separator.
    if (r.plainReport && !r.values.empty()) out.back() = '\n';
  }
  return out + code;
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
  output_ += format(error(code), pending_);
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
  const std::optional<Parsed> parsed = parse(rest, status.function);
  if (!parsed) return;
  if (parsed->command == nullptr) {
    output_ += format(error(kUnavailable), {});  // in the plain form, whatever was asked
    return;
  }
  Result r = dispatch(*parsed, status, client_, access_);
  if (r.write) {
    write_ = std::move(r.write);
    waiting_ = true;
    pending_ = parsed->form;
    return;
  }
  if (r.close) {
    close_ = true;
    quit_ = true;
  }
  output_ += format(r, parsed->form);
}

}  // namespace pelta::rigctld
