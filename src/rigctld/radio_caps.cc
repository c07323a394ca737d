#include "rigctld/radio_caps.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace pelta::rigctld {
namespace {

// Hamlib's bit values, as its clients read them from \dump_state.
constexpr std::uint64_t kAm = 1 << 0, kCwBit = 1 << 1, kUsb = 1 << 2, kLsb = 1 << 3, kRtty = 1 << 4,
                        kFmBit = 1 << 5;
constexpr std::uint64_t kSsbCwRtty = kCwBit | kUsb | kLsb | kRtty;
constexpr unsigned kVfoA = 1u << 0, kVfoB = 1u << 1, kVfoMem = 1u << 28;
constexpr std::uint64_t kFuncLock = 1u << 16, kFuncRit = 1u << 24, kFuncXit = 1u << 31;
constexpr unsigned kOpUp = 1u << 5, kOpDown = 1u << 6;
constexpr int kPttRig = 1;
constexpr unsigned kTargetableFreq = 1u << 0;

/// Hamlib's bits of the modes, in bit order, by their Hamlib names.
constexpr std::array<std::pair<std::uint64_t, std::string_view>, 6> kHamlibBits{
    {{kAm, "AM"}, {kCwBit, "CW"}, {kUsb, "USB"}, {kLsb, "LSB"}, {kRtty, "RTTY"}, {kFmBit, "FM"}}};

/// The model Hamlib's clients are told of: before the radio identified itself, the unknown one.
const cat::ModelFacts& described(const cat::ModelFacts* model) {
  return model ? *model : cat::modelFacts(Model::kUnknown);
}

/// The model Hamlib's clients are told it is: a model Hamlib has no number for (one the table
/// does not know) is told as the TS-440S, as it always was.
const cat::ModelFacts& toldAs(const cat::ModelFacts& model) {
  return model.hamlibModel != 0 ? model : cat::modelFacts(Model::kTs440);
}

/// Hamlib's bit of a mode, by its Hamlib name; 0 for none.
std::uint64_t hamlibBit(std::string_view name) {
  for (const auto& [bit, hamlib] : kHamlibBits) {
    if (hamlib == name) return bit;
  }
  return 0;
}

/// The Hamlib modes of a model, as a mask.
std::uint64_t hamlibModes(const cat::ModelFacts& model) {
  std::uint64_t modes = 0;
  for (const cat::ModeNames& names : cat::modeNames()) {
    if (model.hasMode(names.mode)) modes |= hamlibBit(names.hamlib);
  }
  return modes;
}

/// How the description names the model: "pelta (Kenwood TS-711)".
std::string versionText(const cat::ModelFacts* model) {
  if (model == nullptr) return "pelta (Kenwood, not identified yet)";
  if (model->unknown()) {
    return "pelta (Kenwood of a model it does not know, told as the " +
           std::string(toldAs(*model).hamlibName) + ")";
  }
  return "pelta (Kenwood " + std::string(model->hamlibName) + ")";
}

/// A frequency as Hamlib prints one: "6.0000 kHz", "500.0 Hz".
std::string hamlibFrequency(Hertz hz) {
  char text[40];
  if (hz >= 1'000'000) {
    std::snprintf(text, sizeof text, "%.6f MHz", static_cast<double>(hz) / 1e6);
  } else if (hz >= 1'000) {
    std::snprintf(text, sizeof text, "%.4f kHz", static_cast<double>(hz) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f Hz", static_cast<double>(hz));
  }
  return text;
}

/// The modes of a Hamlib mode mask, in bit order, each followed by a blank.
std::string modeNames(std::uint64_t modes) {
  std::string out;
  for (const auto& [bit, name] : kHamlibBits) {
    if (modes & bit) out += std::string(name) + " ";
  }
  return out;
}

void appendf(std::string& out, const char* format, auto... values) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, format, values...);
  if (n > 0) out.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

// One frequency range: start, end, modes, low and high power (mW), VFOs, antennas.
void appendRange(std::string& out, Hertz low, Hertz high, std::uint64_t modes, int lowMw,
                 int highMw) {
  appendf(out, "%" PRId64 ".000000 %" PRId64 ".000000 0x%" PRIx64 " %d %d 0x%x 0x0\n", low, high,
          modes, lowMw, highMw, kVfoA | kVfoB | kVfoMem);
}

}  // namespace

std::string_view hamlibModeName(Mode mode) {
  for (const cat::ModeNames& m : cat::modeNames()) {
    if (m.mode == mode) return m.hamlib;
  }
  return "";
}

std::optional<Mode> modeFromHamlib(std::string_view name) {
  for (const cat::ModeNames& m : cat::modeNames()) {
    if (m.hamlib == name) return m.mode;  // the first "CW" is Mode::kCw
  }
  return std::nullopt;
}

Hertz passbandOf(Mode mode) {
  switch (mode) {
    case Mode::kAm:
      return 6000;
    case Mode::kFm:
      return 12000;
    case Mode::kCwn:
      return kCwNarrowPassband;
    case Mode::kNone:
      return 0;
    default:
      return kCwNormalPassband;  // the SSB filter serves CW and FSK too
  }
}

std::string dumpState(const cat::ModelFacts* model) {
  const cat::ModelFacts& m = described(model);
  const std::uint64_t modes = hamlibModes(m);
  std::string out;
  out += "1\n";  // protocol version: key=value settings follow the fixed part
  appendf(out, "%d\n", toldAs(m).hamlibModel);
  out += "0\n";  // ITU region (not used)
  if (model) appendRange(out, m.receive.low, m.receive.high, modes, -1, -1);
  out += "0 0 0 0 0 0 0\n";
  if (model) {
    for (const cat::HertzRange& band : m.transmit) {
      appendRange(out, band.low, band.high, modes & ~kAm, m.power.lowMw, m.power.highMw);
      if (modes & kAm) {
        appendRange(out, band.low, band.high, kAm, m.power.amLowMw, m.power.amHighMw);
      }
    }
  }
  out += "0 0 0 0 0 0 0\n";
  appendf(out, "0x%" PRIx64 " %" PRId64 "\n0 0\n", modes, kOffsetStep);
  // Filters: the first width listed for a mode is its normal one, a smaller one its narrow.
  appendf(out, "0x%" PRIx64 " %" PRId64 "\n", modes & kSsbCwRtty, kCwNormalPassband);
  appendf(out, "0x%" PRIx64 " %" PRId64 "\n", modes & kCwBit, kCwNarrowPassband);
  appendf(out, "0x%" PRIx64 " %" PRId64 "\n", modes & kAm, passbandOf(Mode::kAm));
  appendf(out, "0x%" PRIx64 " %" PRId64 "\n", modes & kFmBit, passbandOf(Mode::kFm));
  out += "0 0\n";
  appendf(out, "%" PRId64 "\n%" PRId64 "\n0\n", kMaxOffset, kMaxOffset);  // RIT, XIT, IF shift
  out += "0\n";                                                           // announcements
  out += "\n\n";                                         // no preamplifier, no attenuator
  appendf(out, "0x%" PRIx64 "\n", kFuncRit | kFuncXit);  // functions read
  appendf(out, "0x%" PRIx64 "\n", kFuncLock | kFuncRit | kFuncXit);  // functions set
  out += "0x0\n0x0\n0x0\n0x0\n";  // levels read and set, parameters read and set
  appendf(out, "vfo_ops=0x%x\n", kOpUp | kOpDown);
  appendf(out, "ptt_type=0x%x\n", kPttRig);
  // FA and FB read and set either VFO's frequency without selecting it; a client that names the
  // VFO in its frequency commands needs no VFO switch for them. The mode command reaches the
  // selected VFO only.
  appendf(out, "targetable_vfo=0x%x\n", kTargetableFreq);
  out += "has_set_vfo=1\nhas_get_vfo=1\nhas_set_freq=1\nhas_get_freq=1\n";
  out += "has_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\nhas_mW2power=0\n";
  appendf(out, "timeout=%d\n", kAnswerTimeoutMs);
  appendf(out, "rig_model=%d\n", toldAs(m).hamlibModel);
  out += "rigctld_version=" + versionText(model) + "\n";
  out += "done\n";
  return out;
}

std::string modeList(const cat::ModelFacts* model) {
  std::string names = modeNames(hamlibModes(described(model)));
  names.pop_back();
  return names;
}

std::string bandwidths() {
  // Per mode in Hamlib's order: the normal passband (the first of the radio's modes of that
  // name), the narrow one (another of that name: CW narrow), no wide one.
  std::string out = "Bandwidths:\n";
  for (const auto& [bit, name] : kHamlibBits) {
    Hertz normal = 0, narrow = 0;
    for (const cat::ModeNames& m : cat::modeNames()) {
      if (m.hamlib != name) continue;
      (normal == 0 ? normal : narrow) = passbandOf(m.mode);
    }
    out += "\t" + std::string(name) + "\tNormal: " + hamlibFrequency(normal) +
           ",\tNarrow: " + hamlibFrequency(narrow) + ",\tWide: " + hamlibFrequency(0) + "\n";
  }
  return out;
}

std::string dumpCaps(const cat::ModelFacts* model) {
  const cat::ModelFacts& m = described(model);
  const std::uint64_t modes = hamlibModes(m);
  std::string out;
  appendf(out, "Caps dump for model: %d\n", toldAs(m).hamlibModel);
  out += "Model name:\t" + std::string(toldAs(m).hamlibName) + "\nMfg name:\tKenwood\n";
  out += "Backend version:\t" + versionText(model) + "\n";
  out += "Backend copyright:\tGPL\nBackend status:\tStable\n";
  out += "Rig type:\tTransceiver\nPTT type:\tRig capable\nDCD type:\tNone\n";
  out += "Port type:\tNetwork link\n";
  out += "Has targetable VFO: Y\nHas async data support: N\nAnnounce: 0x0\n";
  appendf(out, "Max RIT: -%.3fkHz/+%.3fkHz\n", kMaxOffset / 1e3, kMaxOffset / 1e3);
  appendf(out, "Max XIT: -%.3fkHz/+%.3fkHz\n", kMaxOffset / 1e3, kMaxOffset / 1e3);
  out += "Max IF-SHIFT: -0.0kHz/+0.0kHz\nPreamp: None\nAttenuator: None\n";
  out += "CTCSS: None\nDCS: None\n";
  out += "Get functions: RIT XIT \nSet functions: LOCK RIT XIT \n";
  out += "Get level: \nSet level: \nGet parameters: \nSet parameters: \n";
  out += "Mode list: " + modeNames(modes) + "\n";
  out += "VFO list: VFOA VFOB MEM \nVFO Ops: UP DOWN \n";
  appendf(out, "Memories:\n\t0..%d:   \tMEM\n", m.lastChannel);
  out += "RX ranges:\n";
  if (model) appendf(out, "\t%" PRId64 " Hz - %" PRId64 " Hz\n", m.receive.low, m.receive.high);
  out += "TX ranges:\n";
  if (model) {
    for (const cat::HertzRange& band : m.transmit) {
      appendf(out, "\t%" PRId64 " Hz - %" PRId64 " Hz\n", band.low, band.high);
    }
  }
  appendf(out, "Tuning steps:\n\t%s:   \t%s\n", hamlibFrequency(kOffsetStep).c_str(),
          modeNames(modes).c_str());
  out += bandwidths();
  out += "Can set Frequency:\tY\nCan get Frequency:\tY\nCan set Mode:\tY\nCan get Mode:\tY\n";
  out += "Can set VFO:\tY\nCan get VFO:\tY\nCan set PTT:\tY\nCan get PTT:\tY\n";
  out += "Can set Split Freq:\tY\nCan get Split Freq:\tY\nCan set Split Mode:\tY\n";
  out += "Can get Split Mode:\tY\nCan set Split VFO:\tY\nCan get Split VFO:\tY\n";
  out += "Can set RIT:\tY\nCan get RIT:\tY\nCan set XIT:\tY\nCan get XIT:\tY\n";
  out += "Can set Power Stat:\tN\nCan get Power Stat:\tY\nCan set Func:\tY\nCan get Func:\tY\n";
  out += "Can set Level:\tN\nCan get Level:\tN\nCan set Mem:\tY\nCan get Mem:\tY\n";
  out += "Can get Info:\tN\n";
  return out;
}

}  // namespace pelta::rigctld
