// A notice on the message line that waits for ESC (the pause prompt): the "Bad command" notice
// and the time-out report. Every other key beeps. ESC clears the message line, draws the key
// legend again and hands on to whoever opened it.
//
// A passing notice (the program's own word on what was typed: a frequency outside the range, a
// line without one) waits for no particular key: it stays until the next key, which clears it
// and then does what it always does (ESC only clears it).
#pragma once

#include <functional>
#include <string>

#include "screen/screen_mode.h"
#include "screen/ui.h"

namespace pelta {

class PauseNotice : public ScreenMode {
 public:
  /// `message` is written from the start of the message line in the colour current now (it is
  /// not cut: a long one runs on into the rows below). `beepFirst`: one beep before it shows,
  /// besides the pause prompt's own.
  PauseNotice(Ui& ui, std::string message, bool beepFirst, std::function<void()> acknowledged);

  void draw() override;
  void key(const std::string& key) override;
  bool ownsRow(int row) const override;

 private:
  Ui& ui_;
  std::string message_;
  int colour_;
  bool beepFirst_;
  bool shown_ = false;
  int lastRow_;
  std::function<void()> acknowledged_;
};

class PassingNotice : public ScreenMode {
 public:
  /// `message` (cut at the message line's end) in the colour current now, with one beep;
  /// `passOn` is handed the key that took it away, unless that was ESC.
  PassingNotice(Ui& ui, std::string message, std::function<void(std::string key)> passOn);

  void draw() override;
  void key(const std::string& key) override;
  bool ownsRow(int row) const override;

 private:
  Ui& ui_;
  std::string message_;
  int colour_;
  bool shown_ = false;
  std::function<void(std::string)> passOn_;
};

}  // namespace pelta
