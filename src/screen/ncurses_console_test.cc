/*
 * Runs the real console on a pseudo-terminal: the console gets the slave end, and the test plays
 * terminal and operator at the master end. open() must come first, since console() builds its
 * object on first use from the descriptors found then. Drawing is read back with output(), keys
 * are typed by writing to the master, and closing the master stands for a terminal that has gone.
 */
#include "screen/ncurses_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "core/errors.h"
#include "core/signals.h"
#include "core/system_clock.h"
#include "core/text.h"
#include "screen/screen_buffer.h"

namespace pelta {
namespace {

// The console on a pseudo-terminal of a chosen size; the test reads what it draws from the master.
class ConsoleOnPty : public ::testing::Test {
 protected:
  // Sets the terminal type and size before the console exists, because start() reads both and
  // refuses an unknown type or a small window.
  void open(int cols, int rows) {
    setenv("TERM", "xterm-256color", 1);
    // O_NOCTTY keeps the pair from becoming the test process's controlling terminal, so closing
    // the master later raises no real SIGHUP here.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void TearDown() override {
    // The console goes first: its destructor runs stop(), which still writes to the slave and
    // restores its settings.
    console_.reset();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  /// What the console has written so far (bounded wait for the first bytes).
  std::string output(int firstWaitMs = 2000) {
    std::string got;
    // Ends after 50 ms of silence once bytes have come, or after `firstWaitMs` with none, and then
    // returns an empty string.
    for (int wait = firstWaitMs;; wait = 50) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, wait) <= 0) return got;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  NcursesConsole& console() {
    if (!console_) console_ = std::make_unique<NcursesConsole>(clock_, slave_, slave_);
    return *console_;
  }

  SystemClock clock_;
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<NcursesConsole> console_;
};

TEST_F(ConsoleOnPty, TooSmallTerminalIsRefusedBeforeDrawing) {
  for (auto [cols, rows] : {std::pair{79, 25}, std::pair{80, 24}}) {
    open(cols, rows);
    try {
      console().start();
      FAIL() << "started on " << cols << "x" << rows;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.what(), "terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
                              "; pelta needs at least 80 columns and 25 rows");
    }
    EXPECT_EQ(output(50), "");
    TearDown();
  }
}

TEST_F(ConsoleOnPty, DrawsEveryByteAsItsGlyph) {
  open(80, 25);
  console().start();
  ScreenBuffer screen;
  screen.moveTo(1, 1);
  screen.write(std::string("\x01\x1b\xc9\x9b", 4));  // smiley, ESC, box corner, CSI byte
  screen.moveTo(25, 80);
  screen.write("Z");  // the last cell of the terminal
  console().render(screen);
  EXPECT_FALSE(screen.anyDirty());
  const std::string drawn = output();
  // Neighbouring cells come out as consecutive UTF-8 characters, so one search covers all four:
  // 0x1b has become U+2190 and 0x9b U+00A2.
  EXPECT_NE(drawn.find("\u263a\u2190\u2554\u00a2"), std::string::npos);
  EXPECT_NE(drawn.find('Z'), std::string::npos);
  // ncurses sends ESC bytes of its own, so the search is for ESC followed directly by 0xc9, as the
  // data had them.
  EXPECT_EQ(drawn.find("\x1b\xc9"), std::string::npos) << "a data byte reached the terminal raw";
}

TEST_F(ConsoleOnPty, ReadsKeysFromTheTerminal) {
  open(80, 25);
  console().start();
  output();
  // Nine bytes make six keys: ESC O P is one, ESC s another, and 0x7f arrives as a backspace. 3
  // and 19 stay keys because raw mode turns off their signal and flow control.
  const std::string typed = "\x1bOPa\x03\x13\x1bs\x7f";
  ASSERT_EQ(::write(master_, typed.data(), typed.size()), ssize_t(typed.size()));
  std::vector<std::string> keys;
  const Millis giveUp = clock_.now() + 5000;
  // The time limit turns a lost key into a failed comparison, not a hang.
  while (keys.size() < 6 && clock_.now() < giveUp) {
    pollfd p{slave_, POLLIN, 0};
    ::poll(&p, 1, 50);
    // As the main loop does: told when the wait saw input, else looking (a lone ESC's delay).
    if (p.revents & POLLIN) {
      console().inputReady();
    } else {
      console().collectInput();
    }
    while (console().keyWaiting()) keys.push_back(console().takeKey());
  }
  const std::vector<std::string> expected = {extendedKey(59), "a", "\x03", "\x13",
                                             extendedKey(31), "\b"};
  EXPECT_EQ(keys, expected);
}

TEST_F(ConsoleOnPty, StopPutsTheTerminalBack) {
  open(100, 40);
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  console().start();
  termios during{};
  tcgetattr(slave_, &during);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG)) << "raw mode";
  console().stop();
  console().stop();  // idempotent
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(ConsoleOnPty, GoneTerminalIsAHangUp) {
  open(80, 25);
  console().start();
  // Drops a signal recorded earlier, so that the SIGHUP below is this hang-up's.
  takeTerminationSignal();
  ::close(master_);
  master_ = -1;
  console().inputReady();  // the wait sees a hang-up as readable
  EXPECT_EQ(takeTerminationSignal(), SIGHUP);
  console().collectInput();  // does not read the dead terminal again
  EXPECT_EQ(takeTerminationSignal(), 0);
  console().stop();  // tolerates the terminal that is gone
}

}  // namespace
}  // namespace pelta
