// The terminal seam: draw the screen model, read keys, beep.
#pragma once

#include <optional>
#include <string>

#include "core/clock.h"

namespace pelta {

class ScreenBuffer;

/// Abstract so it can be faked in tests. The real implementation is NcursesConsole.
class Console {
 public:
  virtual ~Console() = default;
  /// Draw the cells that changed since the last render and mark the model clean.
  virtual void render(ScreenBuffer& screen) = 0;
  virtual void beep() = 0;
  /// Take whatever the terminal has sent into the key queue; never blocks.
  virtual void collectInput() = 0;
  /// The same, once the wait has seen the terminal readable: there is no need to look first.
  /// Only the terminal's own handler may say so: any read since the wait (a timer's, say) may
  /// have taken what the wait saw.
  virtual void inputReady() { collectInput(); }
  /// Time passes without input: a lone ESC whose delay has passed is decided. Reads nothing.
  virtual void decideInput() {}
  /// The oldest key not yet taken ("" when none): one character, or code 0 + scan code.
  virtual std::string takeKey() = 0;
  virtual bool keyWaiting() = 0;
  /// When collectInput must run again even without new input (a lone ESC being timed).
  virtual std::optional<Millis> inputDeadline() = 0;
};

}  // namespace pelta
