/*
 * Turns operator commands into radio requests that the caller queues; nothing is sent from here.
 * Scan and split negate the status copy and change it at once, while tuner and lock paint their
 * indicators later, in the request's done callback. The digit conversion uses none of that state.
 */
#include "commands/commands.h"

#include "cat/commands.h"
#include "screen/layout.h"

namespace pelta {

RadioRequest Commands::scanToggle() {
  const bool on = status_.current().scanOn;
  status_.assumeScan(!on);
  return {.query = cat::sets(cat::scan(!on))};
}

RadioRequest Commands::splitToggle() {
  const bool on = status_.current().splitOn;
  status_.assumeSplit(!on);
  return {.query = cat::sets(cat::split(!on))};
}

RadioRequest Commands::tunerToggle() {
  const bool on = tunerOn_;
  tunerOn_ = !on;
  // The callback captures the state from before the flip, so a true value here means the tuner is
  // being switched off and its indicator is blanked.
  return {.query = cat::sets(cat::tuner(!on)), .done = [this, on](const Reply&) {
            ui_.setColour(settings_.colorA);
            ui_.screen().moveTo(layout::kTuner.row, layout::kTuner.col);
            ui_.screen().write(on ? "     " : "TUNER");
          }};
}

RadioRequest Commands::lock(bool on) {
  return {.query = cat::sets(cat::lock(on)), .done = [this, on](const Reply&) {
            ui_.setColour(settings_.colorD);
            ui_.screen().moveTo(layout::kLock.row, layout::kLock.col);
            ui_.screen().write(on ? "LOCK" : "    ");
            ui_.setColour(settings_.colorA);
          }};
}

std::string Commands::normaliseDigits(std::string_view typed) {
  std::string whole, fraction;
  bool point = false;
  for (char c : typed) {
    // A decimal comma, as much of Europe writes it, is a decimal point.
    if ((c == '.' || c == ',') && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      (point ? fraction : whole) += c;
    }
  }
  std::string digits;
  if (point && whole.size() <= 3) {
    // Megahertz and their fraction: 7.074 is 7.074 MHz, 144.2 is 144.2 MHz.
    digits = std::string(5 - whole.size(), '0') + whole + fraction;
  } else {
    // Without a point 14250 gives 00014250, padded below to 00014250000. Four or more digits
    // before a point also land here.
    digits = "000" + whole + fraction;
    // A lone digit is whole megahertz: 7 gives 0007, then 00007, and in the end 00007000000.
    if (digits.size() == 4) digits.insert(0, "0");
  }
  if (digits.size() > 11) digits.resize(11);
  if (digits.size() < 11) digits.append(11 - digits.size(), '0');
  return digits;
}

}  // namespace pelta
