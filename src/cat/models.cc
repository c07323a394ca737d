#include "cat/models.h"

#include <array>
#include <cstdio>

namespace pelta::cat {

namespace {

// Every model takes the same commands and names the same seven modes (digits 1 to 7).
constexpr std::uint8_t kAllModes = 0b1111'1110;
// The HF models receive general coverage, 0.1-30 MHz; they transmit only on the amateur bands,
// but a VFO or a memory holds any receive frequency. The VHF and UHF models cover their band.
constexpr HertzRange kHf{100'000, 30'000'000};
constexpr HertzRange kTwoMetres{144'000'000, 148'000'000};
// The TS-811 sold in Europe covers 430-440 MHz, the one sold in America 430-450 MHz.
constexpr HertzRange kSeventyCm{430'000'000, 450'000'000};
// A model the table does not know (the family's receivers and converters, a 6 m or 23 cm
// model) holds whatever its 11 digits can say: nothing from it is refused as out of range.
constexpr HertzRange kAnyFrequency{1, 99'999'999'999};

// The amateur bands the HF models transmit on (as Hamlib lists them for the TS-440S).
constexpr std::array<HertzRange, 9> kHfBands{{
    {1'800'000, 1'999'999},
    {3'500'000, 3'999'999},
    {7'000'000, 7'300'000},
    {10'100'000, 10'150'000},
    {14'000'000, 14'350'000},
    {18'068'000, 18'168'000},
    {21'000'000, 21'450'000},
    {24'890'000, 24'990'000},
    {28'000'000, 29'700'000},
}};
// The VHF and UHF models transmit over the whole band they tune.
constexpr std::array<HertzRange, 1> kTwoMetreBand{{kTwoMetres}};
constexpr std::array<HertzRange, 1> kSeventyCmBand{{kSeventyCm}};

// Transmit power, as Hamlib gives it for each model.
constexpr TransmitPower kTs440Power{5'000, 200'000, 2'000, 110'000};
constexpr TransmitPower kTs940Power{5'000, 250'000, 4'000, 140'000};
constexpr TransmitPower kTs140Power{5'000, 100'000, 2'000, 40'000};
constexpr TransmitPower kVhfPower{5'000, 25'000, 5'000, 25'000};

constexpr int kLastChannel = kMemoryChannels - 1;

constexpr std::array<ModelFacts, 6> kModels{{
    // The identity digits are the ones the radios send (as Hamlib's Kenwood backend lists
    // them): 1 TS-940, 2 TS-811, 3 TS-711, 4 TS-440, 6 TS-140. Then Hamlib's model number and
    // name for it (include/hamlib/riglist.h: the Kenwood family's 2000 plus its index).
    {Model::kTs711, '3', "711", "TS-711", "TS-711S TRANSCEIVER CONTROL", kTwoMetres, kTwoMetres,
     kTwoMetreBand, kVhfPower, 10, kLastChannel, kFirstSplitChannel, kAllModes, 2006, "TS-711"},
    {Model::kTs811, '2', "811", "TS-811", "TS-811S TRANSCEIVER CONTROL", kSeventyCm, kSeventyCm,
     kSeventyCmBand, kVhfPower, 10, kLastChannel, kFirstSplitChannel, kAllModes, 2008, "TS-811"},
    {Model::kTs940, '1', "940", "TS-940S", "TS-940S TRANSCEIVER CONTROL", kHf, kHf, kHfBands,
     kTs940Power, 10, kLastChannel, kFirstSplitChannel, kAllModes, 2011, "TS-940S"},
    {Model::kTs440, '4', "440", "TS-440S", "TS-440S TRANSCEIVER CONTROL", kHf, kHf, kHfBands,
     kTs440Power, 10, kLastChannel, kFirstSplitChannel, kAllModes, 2002, "TS-440S"},
    {Model::kTs140, '6', "140", "TS-140S", "TS-140S TRANSCEIVER CONTROL", kHf, kHf, kHfBands,
     kTs140Power, 10, kLastChannel, kFirstSplitChannel, kAllModes, 2025, "TS-140S"},
    // It transmits on the HF bands as far as Hamlib's clients are told, as they always were.
    {Model::kUnknown, 0, "4XX", "radio", "TS-4XXS TRANSCEIVER CONTROL", kAnyFrequency,
     kAnyFrequency, kHfBands, kTs440Power, 10, kLastChannel, kFirstSplitChannel, kAllModes, 0, ""},
}};

// In the order a list of them reads: CW narrow after CW.
constexpr std::array<ModeNames, 7> kModeNames{{
    {Mode::kLsb, "LSB", "LSB", "", "LSB"},
    {Mode::kUsb, "USB", "USB", "", "USB"},
    {Mode::kCw, "CW", "CW", "", "CW"},
    {Mode::kCwn, "CWN", "NCW", "", "CW"},
    {Mode::kFm, "FM", "FM", "NFM", "FM"},
    {Mode::kAm, "AM", "AM", "NAM", "AM"},
    {Mode::kFsk, "FSK", "RTTY", "FSK", "RTTY"},
}};

constexpr bool rowsInOrder() {
  for (std::size_t i = 0; i < kModels.size(); ++i) {
    if (static_cast<std::size_t>(kModels[i].model) != i) return false;
  }
  for (const ModelFacts& row : kModels) {
    if (row.lastChannel >= kMemoryChannels || row.firstSplitChannel < kFirstSplitChannel)
      return false;
  }
  return kModels.back().model == Model::kUnknown;
}
static_assert(rowsInOrder(),
              "modelFacts() indexes the table; no row holds more channels than "
              "the family's layout");

/// The row of a named mode; nullptr for kNone.
const ModeNames* namesOf(Mode mode) {
  for (const ModeNames& row : kModeNames) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

std::span<const ModelFacts> models() {
  return kModels;
}

const ModelFacts& modelFacts(Model model) {
  const auto i = static_cast<std::size_t>(model);
  return i < kModels.size() ? kModels[i] : kModels.back();
}

const ModelFacts& modelByIdDigit(char digit) {
  for (const ModelFacts& row : kModels) {
    if (row.idDigit != 0 && row.idDigit == digit) return row;
  }
  return kModels.back();
}

const ModelFacts& modelOfIdentity(std::string_view reply) {
  // "ID" + three digits + ";": the model is the last digit.
  if (reply.size() < 6 || reply.substr(0, 2) != "ID") return kModels.back();
  return modelByIdDigit(reply[4]);
}

const ModelFacts* modelNamed(std::string_view name) {
  for (const ModelFacts& row : kModels) {
    if (row.model != Model::kUnknown && (sameLetters(name, row.name) || name == row.number)) {
      return &row;
    }
  }
  return nullptr;
}

const ModelFacts* modelOfHamlibNumber(int number) {
  for (const ModelFacts& row : kModels) {
    if (row.hamlibModel != 0 && row.hamlibModel == number) return &row;
  }
  return nullptr;
}

std::string trimmedMhz(Hertz hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(hz / 1'000'000),
                static_cast<long long>(hz % 1'000'000));
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string rangeText(const HertzRange& range) {
  return trimmedMhz(range.low) + "-" + trimmedMhz(range.high) + " MHz";
}

std::span<const ModeNames> modeNames() {
  return kModeNames;
}

std::string panelModeName(Mode mode) {
  const ModeNames* names = namesOf(mode);
  if (names == nullptr) return "???";
  std::string name(names->panel);
  name.resize(3, ' ');
  return name;
}

std::string_view fileModeName(Mode mode) {
  const ModeNames* names = namesOf(mode);
  return names == nullptr ? std::string_view() : names->file;
}

std::string fileModeList(const ModelFacts& model) {
  std::string out;
  for (const ModeNames& row : kModeNames) {
    if (!model.hasMode(row.mode)) continue;
    if (!out.empty()) out += ' ';
    out += row.file;
  }
  return out;
}

Mode modeFromFileName(std::string_view name) {
  if (name.empty()) return Mode::kNone;
  for (const ModeNames& row : kModeNames) {
    if (sameLetters(name, row.file) || (!row.alias.empty() && sameLetters(name, row.alias))) {
      return row.mode;
    }
  }
  return Mode::kNone;
}

}  // namespace pelta::cat
