// The screen routines the whole program shares: frame and key legend, message line, pause
// legend, help area and help pages, colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/settings.h"
#include "screen/screen_buffer.h"

namespace pelta {

class Ui {
 public:
  /// `settings` are read only; they are complete once the parameter file has been read.
  Ui(const Settings& settings, ScreenBuffer& screen, Console& console)
      : settings_(settings), screen_(screen), console_(console) {}

  /// Sets the foreground to a colour setting, rounded to the nearest whole number.
  /// A colour outside 0 to 31 is a fatal error naming the setting.
  void setColour(const Colour& colour);

  /// The whole fixed frame in colorE, with the model's title ("TS-440S TRANSCEIVER CONTROL",
  /// from the model table); leaves colorE current and the cursor at row 1, column 1.
  void drawFrame(std::string_view modelTitle);
  /// The call sign on row 2, cut to the cells between its start and the right border; a line
  /// end after it.
  void drawCallSign(std::string_view call);
  /// The key legend on row 25 in the current colour; cursor to row 1, column 1. Written only
  /// when the row does not show it in these colours already (something else wrote there since).
  void drawLegend();
  /// 78 blanks at row 15, column 2; sets no colour.
  void clearMessageLine();
  /// The message line cleared, then `text` written at its start in the current colour.
  void showMessage(std::string_view text);
  /// The pause legend on row 25 in colorD ("ESC = Continue"), while a notice waits for ESC.
  void drawPauseLegend();
  /// What the pause prompt does once ESC has come: the message line cleared, colorA, the key
  /// legend.
  void endPause();
  /// 78 blanks at column 2 of rows 17 to 23; no help page is shown.
  void clearHelpArea();
  /// Next help page, or clears the help area after page 2.
  void showHelp();
  /// The model's title at row 3, column 27, in colorE, with a line end.
  void drawModelTitle(std::string_view modelTitle);
  /// The shared-radio server's line on row 10 in colorB, cut or filled with blanks to its
  /// width; drawn whenever a client comes or goes, perhaps under a prompt, so the cursor and
  /// the colour are put back as they were.
  void drawServerLine(std::string text);

  void beep() { console_.beep(); }

  ScreenBuffer& screen() { return screen_; }

  static std::string_view helpLine(int page, int row);
  /// The parts of a 40-cell single-line box: its top or bottom edge, and a row holding
  /// `inside` (38 cells) between its sides.
  static const std::string& boxEdge(bool top);
  static std::string boxRow(std::string_view inside);

 private:
  const Settings& settings_;
  ScreenBuffer& screen_;
  Console& console_;
  int helpPage_ = 0;  ///< the help page shown: 1, 2, or 0 for none
  /// The legend row as the legend left it: its change count and colours; none: not drawn.
  struct LegendDrawn {
    std::uint32_t changes;
    int fg, bg;
    bool operator==(const LegendDrawn&) const = default;
  };
  std::optional<LegendDrawn> legendDrawn_;
};

}  // namespace pelta
