// The real terminal: draws the screen model with ncursesw, reads keys from the raw terminal.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/console.h"
#include "screen/key_decoder.h"

struct screen;

namespace pelta {

class ScreenBuffer;

/// The screen model is drawn at the top left of the terminal (which must be at least 80x25),
/// every cell as the Unicode glyph of its code-page-437 byte, so no control ever reaches the
/// terminal. Keys are read with read(2) from the terminal and decoded by KeyDecoder; ncurses'
/// own key handling is off.
///
/// Order of use: installSignalHandlers() first (core/signals.h), then start(), then render /
/// collectInput / takeKey; resize() after SIGWINCH; stop() (or the destructor) at the end.
class NcursesConsole : public Console {
 public:
  /// `inFd`/`outFd` are the terminal's descriptors (both may be the same tty).
  explicit NcursesConsole(Clock& clock, int inFd = 0, int outFd = 1);
  ~NcursesConsole() override;
  NcursesConsole(const NcursesConsole&) = delete;
  NcursesConsole& operator=(const NcursesConsole&) = delete;

  /// Takes over the terminal: UTF-8 locale, raw mode, no echo, 16 colours (or 8 + bold) on the
  /// terminal's own or a console background. Throws FatalError, before drawing anything, when
  /// the input is not a terminal, the terminal type is unknown, no UTF-8 locale is available, or
  /// the terminal is smaller than 80x25 ("terminal is WxH; pelta needs ...").
  void start();
  /// Gives the terminal back: leaves the full-screen mode and restores the settings saved at
  /// start(). Idempotent; tolerates a terminal that is already gone.
  void stop();

  /// Draws the dirty cells, marks the model clean, places (or hides) the cursor, and updates.
  void render(ScreenBuffer& screen) override;
  void beep() override;
  /// Reads whatever the terminal has (never blocks) and decodes it into the key queue; also
  /// decides a lone ESC whose delay has passed. A terminal that is gone is recorded as SIGHUP.
  void collectInput() override { readInput(false); }
  /// Reads at once, without a poll first: one read for one key.
  void inputReady() override { readInput(true); }
  void decideInput() override { keys_.tick(clock_.now()); }
  std::string takeKey() override { return keys_.takeKey(); }
  bool keyWaiting() override { return keys_.hasKey(); }
  std::optional<Millis> inputDeadline() override { return keys_.deadline(); }

  /// After SIGWINCH: takes the terminal's new size and redraws the whole screen model. A
  /// terminal made smaller than 80x25 shows what fits until it grows again.
  void resize(ScreenBuffer& screen);

  /// The terminal's input descriptor, for the waiter to poll.
  int inputFd() const { return inFd_; }

  /// For crash handlers only: puts the terminal back with nothing but write() and tcsetattr()
  /// (normal screen, cursor shown, attributes reset, saved settings). Safe before start().
  static void emergencyRestore();

 private:
  short pairFor(int fg, int bg);
  /// What collectInput() and inputReady() do: `ready` when the terminal is known to have input.
  void readInput(bool ready);

  Clock& clock_;
  KeyDecoder keys_;
  int inFd_;
  int outFd_;
  ::screen* screen_ = nullptr;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  bool started_ = false;
  termios saved_{};  ///< the terminal's settings found at start(), put back by stop()
  bool haveSaved_ = false;
  bool inputGone_ = false;
  bool sixteenColours_ = false;
  int cursorShown_ = -1;                 ///< last curs_set() value, -1 before the first render
  int cursorRow_ = -1, cursorCol_ = -1;  ///< where the last update left the terminal's cursor
  struct sigaction savedTstp_ {};        ///< SIGTSTP's disposition before start()
  short pairs_[16][9] = {};  ///< colour pair of (fg 0-15, bg default or 0-7); 0 = not made yet
  short nextPair_ = 1;
};

}  // namespace pelta
