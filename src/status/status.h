// Radio status: the typed status the radio's replies give, its panel and the band label.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/settings.h"
#include "screen/ui.h"
#include "status/radio_status.h"

namespace pelta {

/// Owns the decoded radio status and draws it. Replies given to it must be well formed
/// (link/reply_format.h).
class Status {
 public:
  Status(const Settings& settings, Ui& ui, Clock& clock)
      : settings_(settings), ui_(ui), clock_(clock) {}

  const RadioStatus& current() const { return status_; }

  /// Decodes a status report and draws the band label at once (row 12, column 40, colorB).
  void takeReport(std::string_view report);
  /// A report as it comes, whether a pass will show it or not.
  void noteReport(std::string_view report);
  void takeVfoA(std::string_view reply);
  void takeVfoB(std::string_view reply);
  void takeMemory(std::string_view reply);
  /// The query for the memory channel of the last report.
  std::string memoryQuery() const;

  /// What the program assumes until the radio's next report puts its own state back.
  void assumeScan(bool on) { status_.scanOn = on; }
  void assumeSplit(bool on) { status_.splitOn = on; }

  /// Every item of the status box and of the VFO and memory rows.
  void drawPanel();
  /// What a status report alone tells: the status box, and the selected row's frequency.
  void drawStatusBox();
  void drawVfoARow();
  void drawVfoBRow();
  void drawMemoryRow();
  /// False when the selected VFO's row, from its FA or FB reply, shows another frequency than
  /// the report's operating frequency.
  bool selectedRowAgrees() const;
  /// The band label of the operating frequency: 18 characters, or blanks outside the plan.
  std::string bandLabel() const;

 private:
  void lookupBand();
  void drawBox();
  void item(int row, int col, const Colour& colour, std::string_view text);
  const Colour& inForce(bool on) const;
  const Colour& rowColour(Function f) const;
  void drawFrequency(int row, int col, const std::string& text, std::size_t slot);

  const Settings& settings_;
  Ui& ui_;
  Clock& clock_;
  RadioStatus status_;
  /// Widths last drawn of the four frequency fields (operating, VFO A, VFO B, memory), so a
  /// shorter text that replaces a longer one blanks the cell left behind.
  std::array<std::size_t, 4> drawnWidth_{};
  /// Rows whose reply has come at least once.
  bool vfoAKnown_ = false, vfoBKnown_ = false, memoryKnown_ = false;
};

}  // namespace pelta
