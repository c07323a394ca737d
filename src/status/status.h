// Radio status: automatic reports, decoding the status report and its follow-up replies, the
// status panel and the band label.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/station.h"
#include "link/link.h"
#include "screen/ui.h"

namespace pelta {

class Status {
 public:
  Status(Station& st, Ui& ui, Link& link, Clock& clock)
      : st_(st), ui_(ui), link_(link), clock_(clock) {}

  /// Switches the radio's automatic reports on; returns once info begins with "IF".
  void startReporting();
  /// decodeStatus, then drawPanel.
  void statusPass();
  /// Decodes the report in info, names the band, and makes the three follow-up queries.
  void decodeStatus();
  void drawPanel();
  /// Sets bandLabel from freqKHz and draws it at row 12, column 40 in colorB.
  void lookupBand();

  /// The three-character name of a mode digit ("???" for anything else).
  static std::string modeName(std::string_view digit);
  /// The panel form of the 11-digit frequency that starts at `pos` (1-based) of a reply:
  /// 14.025.00, or 144.200.00 when the hundreds-of-megahertz digit is not "0".
  static std::string frequencyText(std::string_view reply, std::size_t pos);
  /// Whole kilohertz of the 11-digit frequency that starts at `pos`.
  static long frequencyKHz(std::string_view reply, std::size_t pos);

 private:
  void drawFrequency(int row, int col, const std::string& text, std::size_t slot);

  Station& st_;
  Ui& ui_;
  Link& link_;
  Clock& clock_;
};

}  // namespace pelta
