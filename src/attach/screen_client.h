// The attached screen's own side: a thin terminal. It says hello, draws the cells its owner
// sends with the terminal adapter, and follows resizes and signals. An owner of its own user
// is lent the terminal and reads the keys itself (attach/face_terminal.h); to any other owner
// (the system service) it sends its keys, decoded by its own key decoder. The radio, the
// panel and every mode live in the owner.
#pragma once

#include <string>

#include "attach/face_wire.h"
#include "core/clock.h"
#include "screen/ncurses_console.h"

namespace pelta::attach {

/// What came back to a hello: the owner's welcome, or why it ended at once.
struct Greeting {
  bool welcomed = false;
  int status = 1;    ///< when not welcomed: the exit status
  std::string line;  ///< when not welcomed: why ("" for no answer at all)
};

/// Sends `hello` on the connected `fd` and waits, at most `patience`, for the answer.
Greeting greet(int fd, const Hello& hello, Millis patience);

/// Draws the owner's screen on `console` (started by the caller) and lends it the terminal, or
/// sends it the keys, until
/// the owner ends the face, the socket goes, or a termination signal comes. Its exit status,
/// with the line to print once the terminal is back (`toError`: on standard error).
struct Ending {
  int status = 0;
  std::string line;
  bool toError = false;
};
Ending runAttachedScreen(int fd, Clock& clock, NcursesConsole& console);

}  // namespace pelta::attach
