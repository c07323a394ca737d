// Operator commands: the switch commands and the direct frequency entry. Each gives the request
// to send; the main flow puts it in the queue to the radio.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "link/radio_request.h"
#include "screen/ui.h"
#include "status/status.h"

namespace pelta {

class Commands {
 public:
  Commands(const Settings& settings, Ui& ui, Status& status)
      : settings_(settings), ui_(ui), status_(status) {}

  /// SC0/SC1 and SP0/SP1, chosen from the program's copy of the flag, which changes first (the
  /// radio's next report puts its own state back).
  RadioRequest scanToggle();
  RadioRequest splitToggle();
  /// AT1/AT0, chosen from what was last sent from here; the TUNER indicator follows the send.
  RadioRequest tunerToggle();
  /// LK1/LK0; the LOCK indicator follows the send.
  RadioRequest lock(bool on);

  /// The typed frequency as the 11-digit hertz field of the frequency command. With a decimal
  /// point (or comma) the digits before it are whole megahertz and those after it the fraction;
  /// without one, two megahertz digits come first.
  static std::string normaliseDigits(std::string_view typed);

 private:
  const Settings& settings_;
  Ui& ui_;
  Status& status_;
  bool tunerOn_ = false;  ///< the tuner was last switched on from here
};

}  // namespace pelta
