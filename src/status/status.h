// Radio status: the typed status the radio's replies give (the model), and the panel drawn from
// it. Taking a reply changes only the model; a draw only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cat/commands.h"
#include "cat/replies.h"
#include "core/clock.h"
#include "core/settings.h"
#include "screen/ui.h"
#include "status/radio_status.h"

namespace pelta {

/// Owns the decoded radio status and draws it. Replies given to it must be well formed
/// (cat/replies.h).
class Status {
 public:
  Status(const Settings& settings, Ui& ui, Clock& clock);

  const RadioStatus& current() const { return status_; }

  /// Takes a status report in (the selected VFO's row takes its frequency, as it is the
  /// operating one), looks up its band, and draws the band label at once. Returns what the
  /// report said.
  const cat::StatusReport& takeReport(std::string_view report);
  /// A report as it comes, whether a pass will show it or not: only the selected VFO's mode.
  void noteReport(std::string_view report);
  void takeVfoA(std::string_view reply);
  void takeVfoB(std::string_view reply);
  void takeMemory(std::string_view reply);
  /// The query for the memory channel of the last report (made again only for another
  /// channel: a pass asks for it every time).
  const cat::Query& memoryQuery();

  /// Takes every value `owner` holds (an attached screen's copy of the owner's panel); draws
  /// nothing.
  void follow(const Status& owner);

  /// What the program assumes until the radio's next report puts its own state back.
  void assumeScan(bool on) { status_.scanOn = on; }
  void assumeSplit(bool on) { status_.splitOn = on; }

  /// Which rows a draw may write on; an item on any other row is skipped (a mode on the screen
  /// owns that row). Colours are set as if it had been drawn, so what follows looks the same.
  /// A later draw of the item, once its row is free, shows the values of then. Empty: every row.
  void setRowFilter(std::function<bool(int row)> drawable) { drawable_ = std::move(drawable); }

  /// Every item: the status box, the VFO and memory rows and the band label, each written anew.
  /// Nothing before the first report.
  void drawPanel();
  // Each part of the panel below (the status box, a row, the band label, the clock) is written
  // only when its values differ from those it was last drawn with, or when something else has
  // written on its rows since; the colours are left as a whole draw leaves them.

  /// What a status report alone tells: the status box, and every row whose reply has come at
  /// least once (the selected VFO's from the report itself). Nothing before the first report.
  void drawStatusBox();
  void drawVfoARow();
  void drawVfoBRow();
  void drawMemoryRow();
  /// The band label of the operating frequency, in colorB.
  void drawBandLabel();
  /// True once every row's reply has come at least once (drawStatusBox() then draws them all).
  bool allRowsKnown() const { return vfoAKnown_ && vfoBKnown_ && memoryKnown_; }
  /// False when the selected VFO's row, from its FA or FB reply, shows another frequency than
  /// the report's operating frequency.
  bool selectedRowAgrees() const;
  /// The band label of the operating frequency: 18 characters, or blanks outside the plan.
  std::string bandLabel() const { return std::string(band_); }

 private:
  /// What the status box's rows show: row 6 only whether the radio transmits.
  struct FrequencyView {
    Hertz frequency, offset;
    bool ritOn, xitOn;
    bool operator==(const FrequencyView&) const = default;
  };
  struct ModeView {
    Mode mode;
    bool splitOn, scanOn;
    bool operator==(const ModeView&) const = default;
  };
  /// What a VFO or the memory row shows (the channel only on the memory row).
  struct RowView {
    bool selected;
    Hertz hz;
    std::optional<Mode> mode;
    int channel;
    bool operator==(const RowView&) const = default;
  };
  /// A part of the panel (all of it on one row) as last drawn: its values, and its row's change
  /// count just after (ScreenBuffer::rowChanges). No values: it is drawn at its next draw.
  template <class View>
  struct Drawn {
    std::optional<View> view;
    std::uint32_t changes = 0;
  };
  void lookupBand();
  /// `report` decoded; a report noted as it came and then taken by its pass is decoded once.
  const cat::StatusReport& decoded(std::string_view report);
  void drawBox();
  /// A VFO or the memory row; `channel` below 0 for none.
  void drawRow(Drawn<RowView>& drawn, int row, std::string_view name, Function f, int channel,
               Hertz hz, std::size_t slot, std::optional<Mode> mode);
  bool drawable(int row) const { return !drawable_ || drawable_(row); }
  /// Sets the colour and, when `writes`, writes `text` at (row, col).
  void item(bool writes, int row, int col, const Colour& colour, std::string_view text);
  const Colour& inForce(bool on) const;
  const Colour& rowColour(Function f) const;
  void drawFrequency(bool writes, int row, int col, std::string_view text, std::size_t slot);

  /// Runs `draw(writes)` unless `row` still shows `view` as drawn last; `writes` is false while
  /// the row is not drawable (the part is then drawn again at its next draw). Either way the
  /// colour is `endColour`, as after the draw.
  template <class View, class Draw>
  void drawPart(Drawn<View>& drawn, const View& view, int row, const Colour& endColour, Draw draw);
  /// Every part drawn at its next draw, whatever it shows.
  void forgetDrawn();
  void drawClock();

  const Settings& settings_;
  Ui& ui_;
  Clock& clock_;
  RadioStatus status_;
  std::string decodedText_;  ///< the report decoded last, and what it said
  cat::StatusReport decoded_;
  std::optional<int> queriedChannel_;  ///< the channel memoryQuery_ asks for, once made
  cat::Query memoryQuery_;
  std::string_view band_;  ///< the band plan's label of the operating frequency
  std::function<bool(int)> drawable_;
  /// Widths last drawn of the four frequency fields (operating, VFO A, VFO B, memory), so a
  /// shorter text that replaces a longer one blanks the cell left behind.
  std::array<std::size_t, 4> drawnWidth_{};
  /// Rows whose reply has come at least once.
  bool vfoAKnown_ = false, vfoBKnown_ = false, memoryKnown_ = false;
  Drawn<bool> drawnTransmit_;
  Drawn<FrequencyView> drawnFrequency_;
  Drawn<ModeView> drawnMode_;
  Drawn<RowView> drawnVfoA_, drawnVfoB_, drawnMemory_;
  Drawn<std::string_view> drawnBand_;
  Drawn<TimeOfDay> drawnClock_;
};

}  // namespace pelta
