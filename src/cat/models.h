// The table of models: what each transceiver of the family is, in one place. The link, the
// screen, the status decoding, the memory code, the CSV files, the frequency entry, the band
// plan and the rigctld server read it; a value from the radio that its model cannot hold is
// line noise.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cat/radio_values.h"

namespace pelta {

/// The models the identity reply names; kUnknown for a digit the table does not know.
enum class Model : std::uint8_t { kTs711, kTs811, kTs940, kTs440, kTs140, kUnknown };

namespace cat {

/// A frequency range, both ends included.
struct HertzRange {
  Hertz low = 0, high = 0;

  constexpr bool holds(Hertz hz) const { return hz >= low && hz <= high; }
};

/// The layout of the memory channels every model of the family has: channels 0 to
/// kMemoryChannels - 1, and from kFirstSplitChannel on a transmit half of their own. Code that
/// sizes its storage once for any model reads these; what a model holds is its row's.
inline constexpr int kMemoryChannels = 100;
inline constexpr int kFirstSplitChannel = 90;

/// What a model may transmit with, in milliwatts: the lowest and highest power, AM apart.
struct TransmitPower {
  int lowMw = 0, highMw = 0;
  int amLowMw = 0, amHighMw = 0;
};

/// What one model is.
struct ModelFacts {
  Model model;
  char idDigit;             ///< the last digit of its identity reply ("ID004;"); 0: none
  std::string_view number;  ///< what follows "TS-" on the title: "440", "4XX" when unknown
  std::string_view name;    ///< "TS-440S" ("radio" when unknown), as messages name it
  std::string_view title;   ///< row 3: "TS-440S TRANSCEIVER CONTROL"
  HertzRange receive;       ///< what it receives
  HertzRange tunable;       ///< what a VFO or a memory channel can hold
  std::span<const HertzRange> transmit;  ///< the bands it transmits on, in order
  TransmitPower power;
  Hertz step;                   ///< the frequencies it holds are whole numbers of this
  int lastChannel;              ///< memory channels 0 to this
  int firstSplitChannel;        ///< channels from this to lastChannel hold a transmit half too
  std::uint8_t modeDigits;      ///< bit n set: mode digit n is one of its modes
  int hamlibModel;              ///< its model number in Hamlib (rigctld's -m); 0: none
  std::string_view hamlibName;  ///< Hamlib's name of it ("" none)

  constexpr bool hasMode(Mode mode) const {
    return mode != Mode::kNone && (modeDigits >> static_cast<int>(mode) & 1) != 0;
  }
  constexpr bool holdsChannel(int channel) const { return channel >= 0 && channel <= lastChannel; }
  constexpr bool holdsTransmitHalf(int channel) const {
    return channel >= firstSplitChannel && channel <= lastChannel;
  }
  /// Memory channels in all.
  constexpr int channelCount() const { return lastChannel + 1; }
  /// True for the row of a model the table does not know.
  constexpr bool unknown() const { return model == Model::kUnknown; }
};

/// Every row, the unknown model last.
std::span<const ModelFacts> models();
/// The row of a model.
const ModelFacts& modelFacts(Model model);
/// The row whose ID digit is `digit`; the unknown model's for any other.
const ModelFacts& modelByIdDigit(char digit);
/// The model an identity reply names (by its last digit); the unknown model's row for a reply
/// that names none (a rejection, a digit the table does not know).
const ModelFacts& modelOfIdentity(std::string_view reply);
/// The row named "TS-440S" or "440" (any case); nullptr for a name the table does not have.
const ModelFacts* modelNamed(std::string_view name);

/// The row whose Hamlib model number is `number`; nullptr for a number the table does not have.
const ModelFacts* modelOfHamlibNumber(int number);

/// A range as text in megahertz without trailing zeros: "0.1-30 MHz".
std::string rangeText(const HertzRange& range);
/// Hertz as megahertz without trailing zeros: 7074000 -> "7.074", 30000000 -> "30".
std::string trimmedMhz(Hertz hz);

/// The names of one mode: the panel's, those of memory files (CHIRP's) and Hamlib's.
struct ModeNames {
  Mode mode;
  std::string_view panel;   ///< "LSB", "CW": the panel shows it padded to three cells
  std::string_view file;    ///< what a memory file writes: "NCW", "RTTY"
  std::string_view alias;   ///< another name a file may give it ("" none)
  std::string_view hamlib;  ///< Hamlib's: "RTTY"; CW narrow is "CW" (its passband tells it)
};
/// One row a named mode, in the order a list of them reads ("LSB USB CW NCW FM AM RTTY").
std::span<const ModeNames> modeNames();
/// The panel's three cells: "LSB", "CW ", and "???" for a mode without a name.
std::string panelModeName(Mode mode);
/// A memory file's name of a mode ("" for kNone).
std::string_view fileModeName(Mode mode);
/// The mode a memory file's name (or alias) names, in any case; kNone for none.
Mode modeFromFileName(std::string_view name);
/// The names of a model's modes as a memory file writes them, in the order a file's reader
/// lists them: "LSB USB CW NCW FM AM RTTY".
std::string fileModeList(const ModelFacts& model);

}  // namespace cat
}  // namespace pelta
