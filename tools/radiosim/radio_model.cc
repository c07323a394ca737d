/*
 * Turns a controller's byte stream into state changes and the radio's answers. feed() cuts the
 * stream at each ";" and hands the text to execute(), which picks the action by the first two
 * letters and returns reply bytes with a flag for an accepted set command; feed() uses that flag
 * to decide on an automatic statusReport(). frontPanel() changes the same state_ without the
 * parser, sharing tune() and setSelectedMode() with it. The constructor copies one model's row,
 * and its range then bounds setFrequency(), writeMemory() and tune().
 */
#include "radiosim/radio_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace radiosim {
namespace {

/// Longest text a real command can have (MW, 23 characters); anything much longer is junk.
constexpr std::size_t kLongestCommand = 32;

/// The range and presets of each model, keyed by the identity digit. Every preset lies inside
/// its model's range.
struct ModelRow {
  char identity;
  std::int64_t minHz;
  std::int64_t maxHz;
  Vfo vfoA;
  Vfo vfoB;
  std::array<MemoryChannel, 6> presets;  ///< Channels 00..05.
};

constexpr MemoryChannel mem(std::int64_t hz, int mode) {
  return {true, hz, mode};
}

constexpr ModelRow kHfRow = {'4',
                             100'000,
                             30'000'000,
                             {14'200'000, kUsb},
                             {7'050'000, kLsb},
                             {mem(3'700'000, kLsb), mem(7'040'000, kCw), mem(14'250'000, kUsb),
                              mem(21'300'000, kLsb), mem(28'500'000, kUsb), mem(10'125'000, kCw)}};

constexpr std::array<ModelRow, 2> kVhfUhfRows = {{
    {'3',
     144'000'000,
     148'000'000,
     {145'000'000, kFm},
     {144'300'000, kUsb},
     {mem(145'500'000, kFm), mem(144'050'000, kCw), mem(144'200'000, kUsb), mem(146'520'000, kFm),
      mem(145'200'000, kFm), mem(144'390'000, kFm)}},
    {'2',
     430'000'000,
     440'000'000,
     {433'000'000, kFm},
     {432'200'000, kUsb},
     {mem(433'500'000, kFm), mem(432'050'000, kCw), mem(432'100'000, kUsb), mem(439'000'000, kFm),
      mem(434'000'000, kFm), mem(438'500'000, kFm)}},
}};

const ModelRow& rowFor(char identity) {
  for (const ModelRow& row : kVhfUhfRows)
    if (row.identity == identity) return row;
  return kHfRow;  // TS-940, TS-440, TS-140 and unknown models share the HF range
}

// True for an empty string too, so callers must also check the length.
bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// "0" or "1" as a flag; -1 for anything else.
int flagArg(std::string_view args) {
  if (args == "0") return 0;
  if (args == "1") return 1;
  return -1;
}

std::string digits11(std::int64_t hz) {
  char buf[16];
  // Pads with zeros on the left: 14200000 becomes "00014200000". Eleven digits and the terminating
  // null fit in the 16 bytes.
  std::snprintf(buf, sizeof buf, "%011lld", static_cast<long long>(hz));
  return buf;
}

}  // namespace

RadioModel::RadioModel(char identityDigit) {
  const ModelRow& row = rowFor(identityDigit);
  // The caller's digit is kept, not the row's: '6' gets the row marked '4', yet ID still answers
  // "ID006;".
  state_.identity = identityDigit;
  state_.vfoA = row.vfoA;
  state_.vfoB = row.vfoB;
  std::copy(row.presets.begin(), row.presets.end(), state_.memory.begin());
  minHz_ = row.minHz;
  maxHz_ = row.maxHz;
}

std::string RadioModel::feed(std::string_view bytes) {
  lastCommands_.clear();
  std::string out;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') continue;
    if (c != ';') {
      // Storage stops at 32 characters, so input without a ";" cannot grow pending_ for ever. The
      // 33rd sets overlong_, which makes the whole command fail at its ";" instead of running its
      // first 32 characters.
      if (pending_.size() < kLongestCommand)
        pending_ += c;
      else
        overlong_ = true;
      continue;
    }
    // A moved-from string has an unspecified value, so it must be cleared before the next command
    // is collected in it.
    std::string command = std::move(pending_);
    pending_.clear();
    // Recorded before the command is judged, so rejected ones are listed as well; an overlong one
    // appears cut to 32 characters.
    lastCommands_.push_back(command + ';');
    if (overlong_) {
      overlong_ = false;
      out += kRejected;
      continue;
    }
    Result r = execute(command);
    out += r.reply;
    // AI is read after the command has run: "AI1;" is itself followed by a report, "AI0;" is not.
    if (r.set && state_.ai) out += statusReport();
  }
  return out;
}

RadioModel::Result RadioModel::execute(std::string_view command) {
  const Result rejected{std::string(kRejected), false};
  const Result accepted{"", true};
  const Result ignored{"", false};  // accepted, but the lock kept it from acting
  // A lone ";" arrives here as an empty command. This test must come before substr(2), which
  // throws when the text is shorter than two characters.
  if (command.size() < 2) return rejected;
  // Every string starts with an empty prefix, so without the first test an unset prefix would
  // reject everything.
  if (!rejectPrefix_.empty() && command.starts_with(rejectPrefix_)) return rejected;
  const std::string_view name = command.substr(0, 2);
  const std::string_view args = command.substr(2);
  const int flag = flagArg(args);
  RadioState& s = state_;

  auto bare = [&](auto action) {
    if (!args.empty()) return rejected;
    action();
    return accepted;
  };
  // A missing argument also gives flag -1, so "RT;" is rejected. AI handles its read form before
  // calling this.
  auto setFlag = [&](bool& field) {
    if (flag < 0) return rejected;
    field = flag == 1;
    return accepted;
  };

  if (name == "ID") {
    if (!args.empty()) return rejected;
    return {std::string("ID00") + s.identity + ';', false};
  }
  if (name == "IF") {
    if (!args.empty()) return rejected;
    return {statusReport(), false};
  }
  if (name == "FA" || name == "FB") {
    Vfo& vfo = name == "FA" ? s.vfoA : s.vfoB;
    if (args.empty()) return {std::string(name) + digits11(vfo.hz) + ';', false};
    return setFrequency(vfo, args);
  }
  if (name == "AI") {
    if (args.empty()) return {s.ai ? "AI1;" : "AI0;", false};
    return setFlag(s.ai);
  }
  if (name == "MR") return readMemory(args);
  if (name == "MW") return writeMemory(args);
  if (name == "MC") {
    // Channel select: an optional bank character (blank or 0), then two digits.
    std::string_view ch = args;
    if (ch.size() == 3 && (ch[0] == ' ' || ch[0] == '0')) ch.remove_prefix(1);
    // Two digits cannot exceed 99, so the channel is a valid index into memory without a range
    // test. "105" keeps its first character and fails on length.
    if (ch.size() != 2 || !isDigits(ch)) return rejected;
    s.channel = std::atoi(std::string(ch).c_str());
    return accepted;
  }
  if (name == "FN") {
    if (args.size() != 1 || args[0] < '0' || args[0] > '2') return rejected;
    s.function = args[0] - '0';
    return accepted;
  }
  if (name == "MD") {
    if (args.size() != 1 || args[0] < '1' || args[0] > '7') return rejected;
    setSelectedMode(args[0] - '0');
    return accepted;
  }
  if (name == "UP" || name == "DN") {
    if (!args.empty()) return rejected;
    if (s.lock) return ignored;
    // The result is dropped on purpose of the report rule: at a band edge nothing moves, but the
    // command still counts as accepted and brings a report when AI is on.
    tune(name == "UP" ? 1 : -1);
    return accepted;
  }
  if (name == "RU")
    return bare([&] { s.ritOffsetHz = std::min(s.ritOffsetHz + kRitStepHz, kRitLimitHz); });
  if (name == "RD")
    return bare([&] { s.ritOffsetHz = std::max(s.ritOffsetHz - kRitStepHz, -kRitLimitHz); });
  if (name == "RC") return bare([&] { s.ritOffsetHz = 0; });
  if (name == "RX") return bare([&] { s.tx = false; });
  if (name == "TX") return bare([&] { s.tx = true; });
  if (name == "RT") return setFlag(s.rit);
  if (name == "XT") return setFlag(s.xit);
  if (name == "LK") return setFlag(s.lock);
  if (name == "SC") return setFlag(s.scan);
  if (name == "SP") return setFlag(s.split);
  if (name == "AT") return setFlag(s.tuner);
  return rejected;
}

RadioModel::Result RadioModel::setFrequency(Vfo& vfo, std::string_view digits) {
  if (digits.size() != 11 || !isDigits(digits)) return {std::string(kRejected), false};
  // Eleven digits can exceed 32 bits, hence atoll. The copy into a string supplies the terminating
  // null that a string_view does not promise.
  const std::int64_t hz = std::atoll(std::string(digits).c_str());
  if (hz < minHz_ || hz > maxHz_) return {std::string(kRejected), false};
  // Tested after the format and range, so a bad frequency is answered "?;" even while locked; a
  // good one is dropped without any reply.
  if (state_.lock) return {"", false};
  vfo.hz = hz;
  return {"", true};
}

namespace {

/// Which half of which channel an "MR"/"MW" names: P1 (0 receive, 1 transmit), P2 (blank or 0),
/// two digits. Nothing for a malformed address or a transmit half below channel 90.
struct MemoryAddress {
  bool transmit = false;
  int channel = 0;
};

// "1 95" gives the transmit half of channel 95, while "1 05" gives nothing.
std::optional<MemoryAddress> parseAddress(std::string_view address) {
  if (address.size() != 4 || (address[0] != '0' && address[0] != '1') ||
      (address[1] != ' ' && address[1] != '0') || !isDigits(address.substr(2)))
    return std::nullopt;
  const MemoryAddress a{address[0] == '1', (address[2] - '0') * 10 + (address[3] - '0')};
  // Callers subtract kFirstSplitChannel to index the transmit array, so a lower channel let
  // through here would give a negative index.
  if (a.transmit && a.channel < kFirstSplitChannel) return std::nullopt;
  return a;
}

/// Length of the part of "MW" after the address: 11 digits, mode, lockout, four spaces.
constexpr std::size_t kMemoryBodyLength = 11 + 1 + 1 + 4;

}  // namespace

// The address is echoed as received, so a blank P2 comes back blank. With the HF presets, "MR0
// 00;" reads 3700000 Hz, mode 1, no lockout: "MR0 000000370000010    ;".
RadioModel::Result RadioModel::readMemory(std::string_view args) const {
  const std::optional<MemoryAddress> a = parseAddress(args);
  if (!a) return {std::string(kRejected), false};
  const MemoryChannel& m =
      a->transmit ? state_.transmit[a->channel - kFirstSplitChannel] : state_.memory[a->channel];
  std::string reply = "MR";
  reply += args;
  reply += digits11(m.used ? m.hz : 0);
  reply += static_cast<char>('0' + (m.used ? m.mode : 0));
  reply += m.used && m.lockout ? '1' : '0';
  reply += "    ;";
  return {reply, false};
}

RadioModel::Result RadioModel::writeMemory(std::string_view args) {
  const Result rejected{std::string(kRejected), false};
  // The exact length of 21 keeps every fixed offset below in range: address at 0, frequency at 4,
  // mode at 15, lockout at 16, spaces at 17.
  if (args.size() != 4 + kMemoryBodyLength) return rejected;
  const std::optional<MemoryAddress> a = parseAddress(args.substr(0, 4));
  const std::string_view digits = args.substr(4, 11);
  const char mode = args[15];
  const char lockout = args[16];
  if (!a || !isDigits(digits) || mode < '0' || mode > '7' || (lockout != '0' && lockout != '1') ||
      args.substr(17) != "    ")
    return rejected;
  const std::int64_t hz = std::atoll(std::string(digits).c_str());
  MemoryChannel written;  // empty: zero hertz with mode 0
  // A half-empty write fails inside: zero hertz with a mode is below minHz_, and a frequency with
  // mode 0 is refused by the last test. For a truly empty write the lockout digit is checked but
  // not stored.
  if (hz != 0 || mode != '0') {
    if (hz < minHz_ || hz > maxHz_ || mode == '0') return rejected;
    written = {true, hz, mode - '0', lockout == '1'};
  }
  if (a->transmit) {
    state_.transmit[a->channel - kFirstSplitChannel] = written;
  } else {
    state_.memory[a->channel] = written;
    // A simplex store: the transmit half of a split channel follows; MW1 afterwards splits it.
    if (a->channel >= kFirstSplitChannel)
      state_.transmit[a->channel - kFirstSplitChannel] = written;
  }
  return {"", true};
}

void RadioModel::powerOn() {
  state_.ai = false;
  state_.tx = false;
  state_.scan = false;
  resetInput();
}

std::int64_t RadioModel::selectedHz() const {
  switch (state_.function) {
    case kVfoA:
      return state_.vfoA.hz;
    case kVfoB:
      return state_.vfoB.hz;
    default: {
      const MemoryChannel& m = state_.memory[state_.channel];
      return m.used ? m.hz : 0;
    }
  }
}

int RadioModel::selectedMode() const {
  switch (state_.function) {
    case kVfoA:
      return state_.vfoA.mode;
    case kVfoB:
      return state_.vfoB.mode;
    default: {
      const MemoryChannel& m = state_.memory[state_.channel];
      return m.used ? m.mode : 0;
    }
  }
}

void RadioModel::setSelectedMode(int mode) {
  switch (state_.function) {
    case kVfoA:
      state_.vfoA.mode = mode;
      break;
    case kVfoB:
      state_.vfoB.mode = mode;
      break;
    default:
      // An empty channel has nothing to change.
      if (state_.memory[state_.channel].used) state_.memory[state_.channel].mode = mode;
  }
}

// In memory mode this moves the stored receive half itself, not a working copy; the transmit half
// of channels 90-99 stays where it was. An empty channel has nothing to move.
bool RadioModel::tune(int steps) {
  std::int64_t* hz = nullptr;
  if (state_.function == kVfoA)
    hz = &state_.vfoA.hz;
  else if (state_.function == kVfoB)
    hz = &state_.vfoB.hz;
  else if (state_.memory[state_.channel].used)
    hz = &state_.memory[state_.channel].hz;
  if (!hz) return false;
  const std::int64_t next = *hz + std::int64_t{steps} * kStepHz;
  // A step that would cross the edge is refused whole, not shortened: from 29999995 Hz, one step
  // up would give 30000005, so the frequency stays at 29999995.
  if (next < minHz_ || next > maxHz_) return false;  // the dial stops at the band edge
  *hz = next;
  return true;
}

std::string RadioModel::frontPanel(Panel change) {
  RadioState& s = state_;
  // Tuning and the mode key can clear this. The other controls count as a change even when the
  // value stays the same, such as RIT up at its limit.
  bool changed = true;
  switch (change) {
    case Panel::kTuneUp:
    case Panel::kTuneDown:
      changed = !s.lock && tune(change == Panel::kTuneUp ? 1 : -1);
      break;
    case Panel::kNextMode: {
      const int mode = selectedMode();
      changed = s.function != kMemory || s.memory[s.channel].used;
      // CWN wraps to LSB. Mode 0, which an empty channel gives, also maps to LSB, but
      // setSelectedMode() then stores nothing.
      setSelectedMode(mode >= kCwn || mode < kLsb ? kLsb : mode + 1);
      break;
    }
    case Panel::kToggleRit:
      s.rit = !s.rit;
      break;
    case Panel::kToggleXit:
      s.xit = !s.xit;
      break;
    case Panel::kRitUp:
      s.ritOffsetHz = std::min(s.ritOffsetHz + kRitStepHz, kRitLimitHz);
      break;
    case Panel::kRitDown:
      s.ritOffsetHz = std::max(s.ritOffsetHz - kRitStepHz, -kRitLimitHz);
      break;
    case Panel::kRitClear:
      s.ritOffsetHz = 0;
      break;
    case Panel::kNextFunction:
      s.function = (s.function + 1) % 3;
      break;
    case Panel::kNextChannel:
      s.channel = (s.channel + 1) % kChannels;
      break;
    case Panel::kToggleSplit:
      s.split = !s.split;
      break;
    case Panel::kToggleScan:
      s.scan = !s.scan;
      break;
    case Panel::kToggleLock:
      s.lock = !s.lock;
      break;
    case Panel::kToggleTx:
      s.tx = !s.tx;
      break;
    case Panel::kToggleTuner:
      s.tuner = !s.tuner;
      break;
  }
  return changed && s.ai ? statusReport() : std::string();
}

// A new HF model reports "IF00014200000     +000000 0002000    ;". After the offset come RIT, XIT,
// a space, the channel, then transmit, mode, function, scan and split.
std::string RadioModel::statusReport() const {
  const RadioState& s = state_;
  const int offset = s.ritOffsetHz;
  char buf[64];
  // Sign and size are printed apart, so -20 gives "-0020" and zero gets a plus. The offset limit
  // of 9990 and two-digit channels keep the report at 38 characters.
  std::snprintf(buf, sizeof buf, "IF%s     %c%04d%c%c %02d%c%c%c%c%c    ;",
                digits11(selectedHz()).c_str(), offset < 0 ? '-' : '+', std::abs(offset),
                s.rit ? '1' : '0', s.xit ? '1' : '0', s.channel, s.tx ? '1' : '0',
                static_cast<char>('0' + selectedMode()), static_cast<char>('0' + s.function),
                s.scan ? '1' : '0', s.split ? '1' : '0');
  return buf;
}

}  // namespace radiosim
