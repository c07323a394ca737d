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

constexpr std::array<ModelFacts, 6> kModels{{
    // The identity digits are the ones the radios send (as Hamlib's Kenwood backend lists
    // them): 1 TS-940, 2 TS-811, 3 TS-711, 4 TS-440, 6 TS-140. The last number is Hamlib's
    // model number for it (include/hamlib/riglist.h: the Kenwood family's 2000 plus its index).
    {Model::kTs711, '3', "711", "TS-711", "TS-711S TRANSCEIVER CONTROL", kTwoMetres, kTwoMetres, 10,
     99, 90, kAllModes, 2006},
    {Model::kTs811, '2', "811", "TS-811", "TS-811S TRANSCEIVER CONTROL", kSeventyCm, kSeventyCm, 10,
     99, 90, kAllModes, 2008},
    {Model::kTs940, '1', "940", "TS-940S", "TS-940S TRANSCEIVER CONTROL", kHf, kHf, 10, 99, 90,
     kAllModes, 2011},
    {Model::kTs440, '4', "440", "TS-440S", "TS-440S TRANSCEIVER CONTROL", kHf, kHf, 10, 99, 90,
     kAllModes, 2002},
    {Model::kTs140, '6', "140", "TS-140S", "TS-140S TRANSCEIVER CONTROL", kHf, kHf, 10, 99, 90,
     kAllModes, 2025},
    {Model::kUnknown, 0, "4XX", "radio", "TS-4XXS TRANSCEIVER CONTROL", kAnyFrequency,
     kAnyFrequency, 10, 99, 90, kAllModes, 0},
}};

constexpr std::array<ModeNames, 7> kModeNames{{
    {Mode::kLsb, "LSB", "LSB", ""},
    {Mode::kUsb, "USB", "USB", ""},
    {Mode::kCw, "CW", "CW", ""},
    {Mode::kFm, "FM", "FM", "NFM"},
    {Mode::kAm, "AM", "AM", "NAM"},
    {Mode::kFsk, "FSK", "RTTY", "FSK"},
    {Mode::kCwn, "CWN", "NCW", ""},
}};

constexpr bool rowsInOrder() {
  for (std::size_t i = 0; i < kModels.size(); ++i) {
    if (static_cast<std::size_t>(kModels[i].model) != i) return false;
  }
  for (std::size_t i = 0; i < kModeNames.size(); ++i) {
    if (static_cast<std::size_t>(kModeNames[i].mode) != i + 1) return false;
  }
  return kModels.back().model == Model::kUnknown;
}
static_assert(rowsInOrder(), "modelFacts() and the mode names index their tables");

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
  const auto i = static_cast<std::size_t>(mode);
  if (i == 0 || i > kModeNames.size()) return "???";
  std::string name(kModeNames[i - 1].panel);
  name.resize(3, ' ');
  return name;
}

std::string_view fileModeName(Mode mode) {
  const auto i = static_cast<std::size_t>(mode);
  return i == 0 || i > kModeNames.size() ? std::string_view() : kModeNames[i - 1].file;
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
