// The screen routines the whole program shares: frame and key legend, message line, pause
// prompt, help area and help pages, colours, keys and line input.
#pragma once

#include <string>
#include <string_view>

#include "core/console.h"
#include "core/event_pump.h"
#include "core/station.h"
#include "screen/screen_buffer.h"

namespace pelta {

class Ui {
 public:
  Ui(Station& st, ScreenBuffer& screen, Console& console, EventPump& pump)
      : st_(st), screen_(screen), console_(console), pump_(pump) {}

  /// Sets the foreground to a colour setting, rounded to the nearest whole number.
  /// A colour outside 0 to 31 is a fatal error naming the setting.
  void setColour(const Colour& colour);

  /// The whole fixed frame in colorE; leaves colorE current and the cursor at row 1, column 1.
  void drawFrame();
  /// The key legend on row 25 in the current colour; cursor to row 1, column 1.
  void drawLegend();
  /// 78 blanks at row 15, column 2; sets no colour.
  void clearMessageLine();
  /// Pause legend, beep, and wait for ESC (a beep for every other key).
  void pausePrompt();
  /// 78 blanks at column 2 of rows 17 to 23; helpPage "0".
  void clearHelpArea();
  /// Next help page, or clears the help area after page 2.
  void showHelp();
  /// The model title "TS-<model>S TRANSCEIVER CONTROL" at row 3, column 27, with a line end.
  void drawModelTitle();

  /// Polls the keyboard until a key is there; events are served between polls.
  std::string waitKey();
  /// Reads one line with echo at the cursor in the current colour: printable characters are
  /// taken, Backspace deletes, Enter ends; the line cannot run past column 79.
  std::string readLine();
  void beep() { console_.beep(); }

  ScreenBuffer& screen() { return screen_; }

  static std::string_view legendText();
  static std::string_view helpLine(int page, int row);

 private:
  Station& st_;
  ScreenBuffer& screen_;
  Console& console_;
  EventPump& pump_;
};

}  // namespace pelta
