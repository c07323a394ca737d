/*
 * Asks for a frequency and then a VFO on the message line, and hands the finished command to
 * submit. Whether the digits are set yet tells which question is up, so the prompt and the
 * handling of Enter both depend on it. Each key goes to the line editor first; only a completed
 * line is interpreted here. Cancelling, refusing and sending all leave through the same clean-up.
 */
#include "commands/frequency_entry.h"

#include <cstring>

#include "cat/commands.h"
#include "commands/commands.h"

namespace pelta {

FrequencyEntry::FrequencyEntry(const Settings& settings, Ui& ui, const Status& status,
                               const cat::ModelFacts& model,
                               std::function<void(RadioRequest)> submit,
                               std::function<void(std::string)> notice)
    : settings_(settings),
      ui_(ui),
      status_(status),
      model_(model),
      submit_(std::move(submit)),
      notice_(std::move(notice)),
      line_(kRow, kCol + static_cast<int>(std::strlen(kFrequencyPrompt))) {}

std::string FrequencyEntry::outsideText(Hertz hz, const cat::ModelFacts& model) {
  // Megahertz with three decimals at least, and as many more as the frequency has.
  std::string mhz = cat::trimmedMhz(hz);
  const std::size_t point = mhz.find('.');
  // A whole number gets its point first so that the decimals can be counted: 145 becomes 145. and
  // then 145.000, while 30.00001 keeps all five decimals.
  if (point == std::string::npos) mhz += '.';
  const std::size_t decimals = mhz.size() - mhz.find('.') - 1;
  if (decimals < 3) mhz.append(3 - decimals, '0');
  return mhz + " MHz is outside the " + std::string(model.name) + "'s " +
         cat::rangeText(model.tunable);
}

void FrequencyEntry::draw() {
  ui_.setColour(settings_.colorI);
  ui_.showMessage(digits_ ? kVfoPrompt : kFrequencyPrompt);
  line_.redraw(ui_.screen());
  placeCursor();
}

void FrequencyEntry::placeCursor() {
  ui_.screen().setCursorVisible(true);
  line_.placeCursor(ui_.screen());
}

void FrequencyEntry::end() {
  ui_.clearMessageLine();
  ui_.screen().setCursorVisible(false);
  finish();
}

// Only a lone letter names a VFO; AB or an empty answer falls back to the selected one. With
// neither VFO selected there is no fallback, and the caller must ask again.
std::optional<char> FrequencyEntry::vfoOf(const std::string& answer) const {
  if (answer == "A" || answer == "a") return 'A';
  if (answer == "B" || answer == "b") return 'B';
  const Function selected = status_.current().function;
  if (selected == Function::kVfoA) return 'A';
  if (selected == Function::kVfoB) return 'B';
  return std::nullopt;
}

void FrequencyEntry::key(const std::string& key) {
  // Set for each key because the line echoes in the current colour, which other drawing may have
  // changed since the last one.
  ui_.setColour(settings_.colorI);
  const LineInput::Result result = line_.key(key, ui_.screen());
  if (result == LineInput::Result::kTyping) return;
  if (result == LineInput::Result::kCancelled) {
    end();
    return;
  }
  if (!digits_) {
    const std::string& typed = line_.text();
    // Tested before the conversion, which would turn text without digits into eleven zeros.
    if (typed.find_first_of("0123456789") == std::string::npos) {
      // No frequency: nothing to send. An empty line is let go as ESC is; anything else is
      // said.
      const std::string text = "No frequency in '" + typed + "': nothing sent";
      end();
      if (!typed.empty() && notice_) {
        ui_.setColour(settings_.colorD);
        notice_(text);
      }
      return;
    }
    digits_ = Commands::normaliseDigits(typed);
    // At most 99999999999, which fits a long long; 7.074 arrives as 00007074000 and becomes
    // 7074000 Hz.
    const Hertz hz = std::stoll(*digits_);  // eleven digits
    if (!model_.tunable.holds(hz)) {
      // The clean-up comes before the notice, since it clears the same message line that the
      // notice is shown on.
      end();
      ui_.setColour(settings_.colorD);
      if (notice_) notice_(outsideText(hz, model_));
      return;
    }
    // The VFO prompt is longer than the first one, so the new, empty line starts further right. It
    // must be replaced before the redraw, or the frequency would be drawn again as the answer.
    line_ = LineInput(kRow, kCol + static_cast<int>(std::strlen(kVfoPrompt)));
    draw();
    return;
  }
  // Only a VFO letter ever goes into the command.
  const std::optional<char> vfo = vfoOf(line_.text());
  if (!vfo) {
    ui_.beep();
    line_ = LineInput(kRow, kCol + static_cast<int>(std::strlen(kVfoPrompt)));
    draw();
    return;
  }
  end();
  ui_.clearHelpArea();
  const Hertz hz = std::stoll(*digits_);  // eleven digits, from normaliseDigits
  // A status query follows the frequency in the same command, as in FA00014250000;IF; for 14.25
  // MHz on VFO A.
  submit_(requestFor(cat::thenStatus(cat::setFrequency(*vfo == 'A' ? Vfo::kA : Vfo::kB, hz))));
}

}  // namespace pelta
