// The table of models: what each transceiver of the family is, in one place. The link, the
// screen, the status decoding, the memory code and the band plan read it; a value from the
// radio that its model cannot hold is line noise.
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

/// What one model is.
struct ModelFacts {
  Model model;
  char idDigit;             ///< the last digit of its identity reply ("ID004;"); 0: none
  std::string_view number;  ///< what follows "TS-" on the title: "440", "4XX" when unknown
  std::string_view name;    ///< "TS-440S" ("radio" when unknown), as messages name it
  std::string_view title;   ///< row 3: "TS-440S TRANSCEIVER CONTROL"
  HertzRange receive;       ///< what it receives
  HertzRange tunable;       ///< what a VFO or a memory channel can hold
  Hertz step;               ///< the frequencies it holds are whole numbers of this
  int lastChannel;          ///< memory channels 0 to this
  int firstSplitChannel;    ///< channels from this to lastChannel hold a transmit half too
  std::uint8_t modeDigits;  ///< bit n set: mode digit n is one of its modes
  int hamlibModel;          ///< its model number in Hamlib (rigctld's -m); 0: none

  constexpr bool hasMode(Mode mode) const {
    return mode != Mode::kNone && (modeDigits >> static_cast<int>(mode) & 1) != 0;
  }
  constexpr bool holdsChannel(int channel) const { return channel >= 0 && channel <= lastChannel; }
  constexpr bool holdsTransmitHalf(int channel) const {
    return channel >= firstSplitChannel && channel <= lastChannel;
  }
  /// Memory channels in all.
  constexpr int channelCount() const { return lastChannel + 1; }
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

/// The names of one mode: the panel's, and those of memory files (CHIRP's).
struct ModeNames {
  Mode mode;
  std::string_view panel;  ///< "LSB", "CW": the panel shows it padded to three cells
  std::string_view file;   ///< what a memory file writes: "NCW", "RTTY"
  std::string_view alias;  ///< another name a file may give it ("" none)
};
/// One row a named mode, in digit order.
std::span<const ModeNames> modeNames();
/// The panel's three cells: "LSB", "CW ", and "???" for a mode without a name.
std::string panelModeName(Mode mode);
/// A memory file's name of a mode ("" for kNone).
std::string_view fileModeName(Mode mode);
/// The mode a memory file's name (or alias) names, in any case; kNone for none.
Mode modeFromFileName(std::string_view name);

}  // namespace cat
}  // namespace pelta
