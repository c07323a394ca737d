// The screen routines the whole program shares: frame and key legend, message line, pause
// prompt, help area and help pages, colours, keys and line input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/event_pump.h"
#include "core/settings.h"
#include "screen/screen_buffer.h"

namespace pelta {

class Ui {
 public:
  /// `settings` are read only; they are complete once the parameter file has been read.
  Ui(const Settings& settings, ScreenBuffer& screen, Console& console, EventPump& pump)
      : settings_(settings), screen_(screen), console_(console), pump_(pump) {}

  /// Sets the foreground to a colour setting, rounded to the nearest whole number.
  /// A colour outside 0 to 31 is a fatal error naming the setting.
  void setColour(const Colour& colour);

  /// The whole fixed frame in colorE, with the model title; leaves colorE current and the
  /// cursor at row 1, column 1.
  void drawFrame(std::string_view model);
  /// The key legend on row 25 in the current colour; cursor to row 1, column 1.
  void drawLegend();
  /// 78 blanks at row 15, column 2; sets no colour.
  void clearMessageLine();
  /// The message line cleared, then `text` written at its start in the current colour.
  void showMessage(std::string_view text);
  /// Pause legend, beep, and wait for ESC (a beep for every other key).
  void pausePrompt();
  /// 78 blanks at column 2 of rows 17 to 23; no help page is shown.
  void clearHelpArea();
  /// Next help page, or clears the help area after page 2.
  void showHelp();
  /// The model title "TS-<model>S TRANSCEIVER CONTROL" at row 3, column 27, with a line end.
  void drawModelTitle(std::string_view model);

  /// Polls the keyboard until a key is there; events are served between polls.
  std::string waitKey();
  /// Reads one line with echo at the cursor in the current colour: printable characters are
  /// taken, Backspace deletes, Enter ends; the line cannot run past column 79. ESC cancels:
  /// nothing is returned.
  std::optional<std::string> readLine();
  void beep() { console_.beep(); }

  ScreenBuffer& screen() { return screen_; }

  static std::string_view helpLine(int page, int row);

 private:
  const Settings& settings_;
  ScreenBuffer& screen_;
  Console& console_;
  EventPump& pump_;
  int helpPage_ = 0;  ///< the help page shown: 1, 2, or 0 for none
};

}  // namespace pelta
