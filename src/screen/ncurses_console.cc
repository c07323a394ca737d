#include "screen/ncurses_console.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/errors.h"
#include "core/signals.h"
#include "screen/cp437.h"
#include "screen/screen_buffer.h"

namespace pelta {

namespace {

// What emergencyRestore() needs from a crash handler, where it can reach nothing else: plain
// data, written by start() and stop() only.
volatile sig_atomic_t gActive = 0;  // the terminal is taken over
termios gSaved{};                   // a copy of the settings found at start
volatile sig_atomic_t gSavedValid = 0;
int gCrashInFd = -1;
int gCrashOutFd = -1;

// Console colours (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 white) in
// curses' numbering.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void ensureUtf8Locale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  // The box-drawing glyphs need UTF-8; a terminal that cannot show it cannot show them anyway.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    return;
  }
  throw FatalError("no UTF-8 locale available; set LANG to one, such as C.UTF-8");
}

std::string sizeText(int cols, int rows) {
  return "terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
         "; pelta needs at least 80 columns and 25 rows";
}

}  // namespace

NcursesConsole::NcursesConsole(Clock& clock, int inFd, int outFd)
    : clock_(clock), inFd_(inFd), outFd_(outFd) {}

NcursesConsole::~NcursesConsole() {
  stop();
}

void NcursesConsole::start() {
  if (started_) return;
  if (!isatty(inFd_)) throw FatalError("standard input is not a terminal");
  ensureUtf8Locale();
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      (ws.ws_col < ScreenBuffer::kCols || ws.ws_row < ScreenBuffer::kRows)) {
    throw FatalError(sizeText(ws.ws_col, ws.ws_row));
  }
  haveSaved_ = tcgetattr(inFd_, &saved_) == 0;
  gSavedValid = 0;
  if (haveSaved_) {
    gSaved = saved_;
    gCrashInFd = inFd_;
    gSavedValid = 1;
  }

  // Our own streams on duplicates, so that closing them leaves stdin/stdout alone.
  out_ = fdopen(dup(outFd_), "w");
  in_ = fdopen(dup(inFd_), "r");
  // In raw mode Ctrl-Z is a key, not SIGTSTP; with the signal ignored ncurses installs no
  // handler of its own, and stops switching it off and on around every update.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTSTP, &ignore, &savedTstp_);
  if (out_) screen_ = newterm(nullptr, out_, in_ ? in_ : stdin);
  if (!screen_) {
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    out_ = in_ = nullptr;
    sigaction(SIGTSTP, &savedTstp_, nullptr);
    const char* term = std::getenv("TERM");
    throw FatalError(std::string("cannot use the terminal type ") + (term ? term : "(unset)"));
  }
  set_term(screen_);
  started_ = true;
  gCrashOutFd = outFd_;
  gActive = 1;
  // A terminal that cannot place the cursor or clear itself (TERM=dumb) would draw the screen
  // as a stream of text.
  static constexpr struct {
    const char* name;
    const char* what;
  } kNeeded[] = {{"cup", "cursor addressing"}, {"clear", "clearing the screen"}};
  for (const auto& capability : kNeeded) {
    const char* value = tigetstr(capability.name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
      const char* term = std::getenv("TERM");
      stop();
      throw FatalError(std::string("cannot use the terminal type ") + (term ? term : "(unset)") +
                       ": it has no " + capability.what);
    }
  }
  if (COLS < ScreenBuffer::kCols || LINES < ScreenBuffer::kRows) {
    const std::string text = sizeText(COLS, LINES);  // the size was not known before
    stop();
    throw FatalError(text);
  }

  raw();          // Ctrl-C and Ctrl-S arrive as keys 3 and 19
  typeahead(-1);  // we read the keys ourselves: no poll for typed-ahead input at every update
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // keys are decoded by KeyDecoder from the raw bytes
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    use_default_colors();
    sixteenColours_ = COLORS >= 16;
  }
  std::memset(pairs_, 0, sizeof pairs_);
  nextPair_ = 1;
  cursorShown_ = -1;
  cursorRow_ = cursorCol_ = -1;
  inputGone_ = false;
  // Until a screen has been left and taken up again, ncurses writes out at every cursor move,
  // so an update of several rows went to the terminal in as many writes. Once the terminal has
  // its set-up, the screen is left and taken up while ncurses writes to /dev/null (the terminal
  // sees neither, and keeps its modes): from then on an update is one write.
  doupdate();
  const int outFd = fileno(out_), kept = dup(outFd), null = ::open("/dev/null", O_WRONLY);
  if (kept >= 0 && null >= 0 && dup2(null, outFd) >= 0) {
    endwin();
    doupdate();
    dup2(kept, outFd);
  }
  if (kept >= 0) ::close(kept);
  if (null >= 0) ::close(null);
  clear();
}

void NcursesConsole::stop() {
  if (!started_) return;
  started_ = false;
  gActive = 0;
  endwin();  // a terminal that is gone makes its writes fail; that is all
  delscreen(screen_);
  screen_ = nullptr;
  std::fclose(out_);
  if (in_) std::fclose(in_);
  out_ = in_ = nullptr;
  if (haveSaved_) tcsetattr(inFd_, TCSANOW, &saved_);
  sigaction(SIGTSTP, &savedTstp_, nullptr);
}

short NcursesConsole::pairFor(int fg, int bg) {
  if (!has_colors()) return 0;
  const int fgIndex = sixteenColours_ ? fg : (fg & 7);  // 8 colours: bright is A_BOLD
  const int bgIndex = bg < 0 ? 0 : 1 + (bg & 7);
  short& pair = pairs_[fgIndex][bgIndex];
  if (pair == 0 && nextPair_ < COLOR_PAIRS) {
    const short cursesFg = static_cast<short>(kCursesColour[fg & 7] + (fgIndex >= 8 ? 8 : 0));
    const short cursesBg = bg < 0 ? -1 : kCursesColour[bg & 7];
    if (init_pair(nextPair_, cursesFg, cursesBg) == OK) pair = nextPair_++;
  }
  return pair;  // 0 (the terminal's colours) when the terminal has no pair left
}

void NcursesConsole::render(ScreenBuffer& screen) {
  if (!started_) return;
  const bool drew = screen.anyDirty();
  if (screen.anyDirty()) {
    for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
      const ScreenBuffer::Span span = screen.dirtySpan(row);  // none: first > last
      for (int col = span.first; col <= span.last; ++col) {
        if (!screen.dirty(row, col)) continue;
        const Cell& cell = screen.at(row, col);
        const int fg = cell.fg & 15;
        attr_t attrs = A_NORMAL;
        if (cell.fg >= 16) attrs |= A_BLINK;
        if (fg >= 8 && !sixteenColours_) attrs |= A_BOLD;
        const wchar_t glyph[2] = {static_cast<wchar_t>(cp437Glyph(cell.ch)), L'\0'};
        cchar_t cc;
        setcchar(&cc, glyph, attrs, pairFor(fg, cell.bg), nullptr);
        // add_wchnstr neither moves the cursor nor wraps, so the last cell cannot scroll.
        mvwadd_wchnstr(stdscr, row - 1, col - 1, &cc, 1);
      }
    }
    screen.clean();
  }
  const int visible = screen.cursorVisible() ? 1 : 0;
  if (visible != cursorShown_) {
    curs_set(visible);
    cursorShown_ = visible;
    cursorRow_ = -1;
  }
  const int row = std::min(std::max(screen.row(), 1), ScreenBuffer::kRows);
  const int col = std::min(std::max(screen.col(), 1), ScreenBuffer::kCols);
  // Nothing changed, or only where a hidden cursor stands: nothing to send.
  if (!drew && cursorRow_ >= 0 && (!visible || (row == cursorRow_ && col == cursorCol_))) return;

  cursorRow_ = row;
  cursorCol_ = col;
  wmove(stdscr, row - 1, col - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

void NcursesConsole::beep() {
  if (started_) ::beep();
}

void NcursesConsole::readInput(bool ready) {
  while (started_ && !inputGone_) {
    // Told ready, the first read cannot block; every other one is looked before.
    pollfd p{inFd_, POLLIN, POLLIN};
    if (!std::exchange(ready, false) && ::poll(&p, 1, 0) <= 0) break;
    unsigned char buf[256];
    const ssize_t n = (p.revents & POLLIN) ? ::read(inFd_, buf, sizeof buf) : 0;
    if (n > 0) {
      const Millis now = clock_.now();
      for (ssize_t i = 0; i < n; ++i) keys_.feed(buf[i], now);
      // A read that did not fill the buffer took all there was: one poll and one read a key.
      if (static_cast<std::size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    // End of input, a hang-up or a read error: the operator's terminal is gone.
    inputGone_ = true;
    noteHangup();
  }
  keys_.tick(clock_.now());
}

void NcursesConsole::resize(ScreenBuffer& screen) {
  if (!started_) return;
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  clear();
  screen.markAllDirty();
  render(screen);
}

void NcursesConsole::emergencyRestore() {
  if (!gActive) return;
  static const char kReset[] = "\x1b[?1049l\x1b[?25h\x1b[0m\r\n";
  if (gCrashOutFd >= 0) {
    const ssize_t ignored = ::write(gCrashOutFd, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  if (gSavedValid && gCrashInFd >= 0) tcsetattr(gCrashInFd, TCSANOW, &gSaved);
}

}  // namespace pelta
