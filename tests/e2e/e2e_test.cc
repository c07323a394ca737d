// The real pelta binary on a real pseudo-terminal, read through libvterm, with radiosim as the
// radio. Each test starts its own processes in a fresh directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace k = keys;

// Console colour numbers of the parameter file. kDefaults are the program's own defaults;
// kDistinct gives every role its own colour so that a role mix-up shows.
const std::vector<int> kDefaults = {14, 7, 7, 4, 14, 2};
const std::vector<int> kDistinct = {15, 7, 8, 12, 14, 10};
enum Role { kA, kB, kC, kD, kE, kI };
constexpr int kBlue = 4;  // xterm palette index of console colour 1

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kTopBorder =
    "╔" + repeat("═", 27) + "╡TALVO Kenwood Control╞" + repeat("═", 28) + "╗";
const std::string kSideBorder = "║" + std::string(78, ' ') + "║";
const std::string kDivider = "╠" + repeat("═", 78) + "╣";
const std::string kBottomBorder = "╚" + repeat("═", 78) + "╝";
const std::string kBoxTop = "┌" + repeat("─", 38) + "┐";
const std::string kBoxSide = "│" + std::string(38, ' ') + "│";
const std::string kBoxBottom = "└" + repeat("─", 38) + "┘";
const std::string kLegend = " F1 = Help           ESC = Quit" + std::string(46, ' ');
const std::string kPauseLegend = " F1 = Help           ESC = Continue" + std::string(42, ' ');
const std::string kExitBox[3] = {kBoxTop, "│    PRESS ESCAPE TO EXIT PROGRAM      │", kBoxBottom};
const std::string kFarewell = "Normal Termination - 73 de TALVO SK";

const char* const kHelpPage1[7] = {
    "                                HELP INFORMATION                           ",
    " 'A' = VFO A               Ctl 'A' = AM                Ctl 'N' = CWN       ",
    " 'B' = VFO B               Ctl 'C' = CW                                    ",
    " 'M' = MEMORY              Ctl 'F' = FM         Cursor keys and PG UP/PG DN",
    " 'F' = Freq Set            Ctl 'L' = LSB        adjust frequency & RIT     ",
    " 'Z' = RIT Zero            Ctl 'R' = RTTY                                  ",
    " 'L' = Memory list         Ctl 'U' = USB                                   ",
};
const char* const kHelpPage2[7] = {
    "                                HELP INFORMATION                           ",
    " Alt 'S' = Split           F1 = Help                    F7  = XIT ON       ",
    " Ctl 'S' = Scan            F2 = ANT TUNER               F8  = XIT OFF      ",
    "                           F3 = Lock                    F9  = RECEIVE      ",
    "                           F4 = Unlock                  F10 = TRANSMIT     ",
    "                           F5 = RIT ON                                     ",
    "                           F6 = RIT OFF                                    ",
};

// The radio's output paced at 4800 baud, as on the real line. Unpaced, a pty can hand the program
// two replies at once, and the reply collection delivers those as one text whose prefix is the
// first reply only, so a status pass could wait for an "FA" reply that sits behind a second "IF"
// report until the exchange times out.
constexpr const char* kPaced = "--pace";

/// Commands a status pass sends after each report; they follow every key that changes the radio.
bool isFollowUp(const std::string& c) {
  return c == "FA;" || c == "FB;" || c.rfind("MR00", 0) == 0;
}

class E2e : public ::testing::Test {
 protected:
  void startRadio(std::vector<std::string> args = {}) {
    args.push_back(kPaced);
    radio = std::make_unique<RadioSim>(dir, args);
  }

  void startPelta(std::optional<std::string> prm, int rows = 25, int cols = 80) {
    PeltaOptions o;
    o.rows = rows;
    o.cols = cols;
    o.parameterFile = std::move(prm);
    pelta = std::make_unique<PeltaProcess>(dir, o);
  }

  /// radiosim plus pelta talking to it, returned once the first status pass is on the screen.
  void startRunning(const std::vector<std::string>& radioArgs = {},
                    const std::vector<int>& colours = kDefaults) {
    this->colours = colours;
    startRadio(radioArgs);
    startPelta(parameterFile("OH2TST", radio->linkPath(), colours));
    ASSERT_TRUE(pelta->waitFor([&] { return panelComplete(); }, 5s))
        << "the first status pass never reached the screen:\n"
        << pelta->dump();
  }

  /// The panel's last item, the clock at row 6 column 46, and the memory row are drawn.
  bool panelComplete() const {
    return pelta->text(13, 3, 6) == "MEMORY" && pelta->text(6, 46, 1) != " " &&
           pelta->text(6, 46, 1) != "│";
  }

  int colour(Role r) const { return ansiIndexOf(colours[r]); }

  bool exitBoxShown() const {
    for (int i = 0; i < 3; ++i)
      if (pelta->text(19 + i, 20, 40) != kExitBox[i]) return false;
    return true;
  }

  bool helpAreaBlank() const {
    for (int row = 17; row <= 23; ++row)
      if (pelta->text(row, 2, 78) != std::string(78, ' ')) return false;
    return true;
  }

  /// Whether rows 17 to 23 show `page` from column 2.
  bool helpShows(const char* const page[7]) const {
    for (int i = 0; i < 7; ++i)
      if (pelta->text(17 + i, 2, 75) != page[i]) return false;
    return true;
  }

  /// ESC, then ESC again once the box is up; returns the exit status.
  int quit() {
    const int status = leaveWithEscEsc(*pelta);
    EXPECT_NE(status, -1) << pelta->dump();
    return status;
  }

  /// The terminal is as it was: line settings, normal screen, visible cursor.
  void expectTerminalRestored() const { EXPECT_EQ(terminalNotRestored(*pelta), ""); }

  TempDir dir;
  std::vector<int> colours = kDefaults;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<PeltaProcess> pelta;
};

// ---------------------------------------------------------------------------------------------
// The screen

TEST_F(E2e, FrameTitlesLegendAndCallSignAreDrawnExactlyInTheFrameColourOnBlue) {
  startRunning();
  PeltaProcess& p = *pelta;
  EXPECT_EQ(p.rowText(1), kTopBorder);
  EXPECT_EQ(p.text(1, 29, 1), "╡");
  EXPECT_EQ(p.text(1, 30, 21), "TALVO Kenwood Control");
  EXPECT_EQ(p.text(1, 51, 1), "╞");
  for (int row : {4, 14, 16}) EXPECT_EQ(p.rowText(row), kDivider) << "row " << row;
  EXPECT_EQ(p.rowText(24), kBottomBorder);
  for (int row = 2; row <= 23; ++row) {
    if (row == 4 || row == 14 || row == 16) continue;
    EXPECT_EQ(p.text(row, 1, 1), "║") << "row " << row;
    EXPECT_EQ(p.text(row, 80, 1), "║") << "row " << row;
  }
  EXPECT_EQ(p.text(2, 38, 7), "OH2TST ");
  EXPECT_EQ(p.text(2, 2, 36), std::string(36, ' '));
  EXPECT_EQ(p.text(3, 27, 27), "TS-440S TRANSCEIVER CONTROL");
  EXPECT_EQ(p.text(5, 20, 40), kBoxTop);
  EXPECT_EQ(p.text(9, 20, 40), kBoxBottom);
  for (int row : {6, 7, 8}) {
    EXPECT_EQ(p.text(row, 20, 1), "│");
    EXPECT_EQ(p.text(row, 59, 1), "│");
  }
  EXPECT_EQ(p.text(25, 1, 77), kLegend);
  // The same cells as code page 437 bytes: the glyphs are the console's own characters.
  EXPECT_EQ(p.cp437(1, 1, 1), "\xC9");
  EXPECT_EQ(p.cp437(1, 29, 1), "\xB5");
  EXPECT_EQ(p.cp437(1, 51, 1), "\xC6");
  EXPECT_EQ(p.cp437(5, 20, 2), "\xDA\xC4");

  // Frame, titles, call sign and legend in colorE (14, bright yellow); every cell on blue.
  const int frame = colour(kE);
  EXPECT_EQ(frame, 11);
  for (auto [row, col] : {std::pair{1, 1},
                          {1, 29},
                          {1, 35},
                          {1, 80},
                          {2, 1},
                          {2, 38},
                          {3, 27},
                          {4, 40},
                          {5, 20},
                          {9, 59},
                          {14, 1},
                          {16, 80},
                          {24, 40},
                          {25, 2}}) {
    EXPECT_EQ(p.fg(row, col), frame) << "row " << row << " col " << col;
    EXPECT_FALSE(p.bold(row, col)) << "row " << row << " col " << col;
  }
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= (row == 25 ? 77 : 80); ++col)
      ASSERT_EQ(p.bg(row, col), kBlue) << "background of row " << row << " col " << col;
}

TEST_F(E2e, F1PagesThroughBothHelpPagesThenBlanksThenStartsAgain) {
  startRunning({}, kDistinct);
  struct Step {
    const char* const* page;  // nullptr: the help area is blank
  };
  const Step steps[] = {{kHelpPage1}, {kHelpPage2}, {nullptr}, {kHelpPage1}};
  int n = 0;
  for (const Step& s : steps) {
    ++n;
    pelta->send(k::kF1);
    ASSERT_TRUE(pelta->waitFor([&] { return s.page ? helpShows(s.page) : helpAreaBlank(); }, 3s))
        << "F1 press " << n << ":\n"
        << pelta->dump();
    if (s.page) {
      EXPECT_EQ(pelta->fg(18, 3), colour(kA)) << "help pages are drawn in colorA";
      EXPECT_EQ(pelta->fg(20, 76), colour(kA));
    }
  }
}

TEST_F(E2e, PanelShowsEachRoleInItsOwnColour) {
  startRunning({}, kDistinct);
  PeltaProcess& p = *pelta;
  // VFO A selected and receiving: RECEIVE and the A row in colorA, TRANSMIT in colorC,
  // unselected rows in colorB, the clock in colorI.
  EXPECT_EQ(p.fg(6, 27), colour(kA));
  EXPECT_EQ(p.fg(6, 36), colour(kC));
  EXPECT_EQ(p.fg(7, 27), colour(kA));
  EXPECT_EQ(p.fg(7, 45), colour(kC)) << "RIT off";
  EXPECT_EQ(p.fg(8, 33), colour(kC)) << "SPLIT off";
  EXPECT_EQ(p.fg(11, 3), colour(kA));
  EXPECT_EQ(p.fg(11, 14), colour(kA));
  EXPECT_EQ(p.fg(12, 3), colour(kB));
  EXPECT_EQ(p.fg(13, 3), colour(kB));
  EXPECT_EQ(p.fg(6, 46), colour(kI));
  EXPECT_EQ(p.fg(1, 1), colour(kE));
}

// ---------------------------------------------------------------------------------------------
// Leaving the program

TEST_F(E2e, EscThenAnotherKeyRemovesTheBoxAndSendsNothing) {
  startRunning({}, kDistinct);
  struct Case {
    const char* name;
    std::string_view key;
  };
  const Case cases[] = {{"letter x", "x"}, {"F1", k::kF1}, {"Up", k::kUp}, {"Enter", k::kEnter}};
  const std::size_t atStart = radio->commands().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t logged = radio->commands().size();
    pelta->send(k::kEsc);
    ASSERT_TRUE(pelta->waitFor([&] { return exitBoxShown(); }, 3s)) << pelta->dump();
    for (int row = 19; row <= 21; ++row) {
      EXPECT_EQ(pelta->fg(row, 20), colour(kD));
      EXPECT_EQ(pelta->fg(row, 59), colour(kD));
    }
    EXPECT_EQ(pelta->fg(20, 25), colour(kD));
    pelta->send(c.key);
    ASSERT_TRUE(pelta->waitFor([&] { return helpAreaBlank(); }, 3s)) << "the exit box stayed:\n"
                                                                     << pelta->dump();
    EXPECT_EQ(radio->commands().size(), logged) << "a declined exit sent something";
    // The declining key is not dispatched: F1 afterwards shows page 1, the program goes on.
    pelta->send(k::kF1);
    ASSERT_TRUE(pelta->waitFor([&] { return helpShows(kHelpPage1); }, 3s)) << pelta->dump();
    pelta->send(k::kF1);
    pelta->send(k::kF1);
    ASSERT_TRUE(pelta->waitFor([&] { return helpAreaBlank(); }, 3s)) << pelta->dump();
  }
  EXPECT_EQ(radio->commands().size(), atStart) << "the declined exits sent something";
  EXPECT_FALSE(pelta->exited());
}

TEST_F(E2e, EscEscEndsWithStatusZeroTheFarewellAndTheTerminalRestored) {
  startRunning();
  const std::size_t logged = radio->commands().size();
  ASSERT_EQ(quit(), 0) << pelta->dump();
  expectTerminalRestored();
  EXPECT_TRUE(pelta->everAltScreen());
  EXPECT_TRUE(pelta->screenContains(kFarewell)) << pelta->dump();
  EXPECT_FALSE(pelta->screenContains("╔")) << "the frame was left on the normal screen";
  EXPECT_EQ(radio->commands().size(), logged) << "something was sent to the radio at the end";
}

TEST_F(E2e, MissingParameterFileEndsWithStatus78AndAClearMessage) {
  startPelta(std::nullopt);
  ASSERT_EQ(pelta->waitExit(5s), 78) << pelta->dump();  // settings that cannot be used
  EXPECT_TRUE(pelta->screenContains("pelta: cannot open PELTA.PRM: No such file or directory"))
      << pelta->dump();
  expectTerminalRestored();
}

TEST_F(E2e, TheRadiosPortOnTheCommandLineNeedsNoParameterFile) {
  startRadio();
  PeltaOptions o;  // no PELTA.PRM anywhere
  o.args = {"-r", radio->linkPath(), "-m", "2002"};
  pelta = std::make_unique<PeltaProcess>(dir, o);
  ASSERT_TRUE(pelta->waitFor([&] { return pelta->text(13, 3, 6) == "MEMORY"; }, 5s))
      << pelta->dump();
  EXPECT_TRUE(pelta->screenContains("N0CALL")) << "the defaults stand for the file";
  EXPECT_TRUE(pelta->screenContains("TS-440S TRANSCEIVER CONTROL")) << pelta->dump();
  EXPECT_EQ(leaveWithEscEsc(*pelta), 0) << pelta->dump();
}

TEST_F(E2e, TooSmallTerminalGetsOneClearLineAndNothingDrawn) {
  struct Size {
    int rows, cols;
  };
  for (Size s : {Size{20, 60}, Size{25, 79}, Size{24, 80}}) {
    SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.rows));
    TempDir here;
    PeltaOptions o;
    o.rows = s.rows;
    o.cols = s.cols;
    o.parameterFile = parameterFile("OH2TST", "/nonexistent/tty");
    PeltaProcess p(here, o);
    const int status = p.waitExit(5s);
    EXPECT_GT(status, 0) << p.dump();
    EXPECT_FALSE(p.everAltScreen()) << "the program took the screen over";
    EXPECT_FALSE(p.screenContains("╔")) << p.dump();
    // Exactly one line of text, and not one escape sequence: the screen was never touched.
    const std::string& out = p.output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "terminal control sequences were sent";
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "not one line: " << out;
    const std::string size = std::to_string(s.cols) + "x" + std::to_string(s.rows);
    EXPECT_NE(out.find(size), std::string::npos) << out;
    EXPECT_NE(out.find("80 columns and 25 rows"), std::string::npos) << out;
    EXPECT_EQ(termiosDifference(p.termiosBefore(), p.termiosNow()), "");
  }
}

TEST_F(E2e, TerminationSignalsEndWith128PlusSignalAndRestoreTheTerminal) {
  // Where the program is waiting when the signal comes: the keys that bring it there and what
  // shows it is there.
  struct Place {
    const char* name;
    std::string_view keys;
    int row, col;
    const char* shown;
  };
  const Place mainLoop{"main loop", "", 13, 3, "MEMORY"};
  const Place exitBox{"exit box", k::kEsc, 20, 25, "PRESS ESCAPE TO EXIT PROGRAM"};
  const Place prompt{"frequency prompt", "F14", 15, 2, "Frequency: 14"};
  struct Case {
    int sig;
    Place where;
  };
  const Case cases[] = {{SIGTERM, mainLoop},
                        {SIGHUP, mainLoop},
                        {SIGINT, mainLoop},
                        {SIGTERM, exitBox},
                        {SIGTERM, prompt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " in the " + c.where.name);
    TempDir here;
    RadioSim r(here, {kPaced});
    PeltaProcess p(here, PeltaOptions{.parameterFile = parameterFile("OH2TST", r.linkPath())});
    ASSERT_TRUE(p.waitFor([&] { return p.text(13, 3, 6) == "MEMORY"; }, 5s)) << p.dump();
    p.send(c.where.keys);
    const std::string shown = c.where.shown;
    ASSERT_TRUE(
        p.waitFor([&] { return p.text(c.where.row, c.where.col, int(shown.size())) == shown; }, 3s))
        << p.dump();
    p.kill(c.sig);
    ASSERT_EQ(p.waitExit(5s), 128 + c.sig) << p.dump();
    EXPECT_EQ(termiosDifference(p.termiosBefore(), p.termiosNow()), "");
    EXPECT_FALSE(p.altScreen());
    EXPECT_TRUE(p.cursorVisible());
  }
}

TEST_F(E2e, KeysTypedAheadAreTakenInOrder) {
  startRunning({}, kDistinct);
  // One burst: select B, enter 7.040 MHz for VFO B, then select A. Every key waits its turn
  // behind the exchanges and prompts of the keys before it.
  pelta->send("bF07040\rB\ra");
  const std::vector<std::string> want = {"FN1;", "IF;", "FB00007040000;", "IF;", "FN0;", "IF;"};
  auto keyCommands = [&] {
    std::vector<std::string> out;
    const std::vector<std::string> all = radio->commands();
    for (std::size_t i = 5; i < all.size(); ++i)  // after the start-up exchanges
      if (!isFollowUp(all[i])) out.push_back(all[i]);
    return out;
  };
  ASSERT_TRUE(pelta->waitFor([&] { return keyCommands().size() >= want.size(); }, 5s))
      << ::testing::PrintToString(keyCommands()) << "\n"
      << pelta->dump();
  EXPECT_EQ(keyCommands(), want);
  EXPECT_TRUE(pelta->waitFor(
      [&] { return pelta->fg(11, 3) == colour(kA) && pelta->text(12, 14, 9) == "07.040.00"; }, 3s))
      << pelta->dump();
}

TEST_F(E2e, PortThatDoesNotExistIsNamedAndEndsWithStatusOne) {
  startPelta(parameterFile("OH2TST", "/nonexistent/tty"));
  ASSERT_EQ(pelta->waitExit(5s), 1) << pelta->dump();
  EXPECT_TRUE(
      pelta->screenContains("pelta: cannot open /nonexistent/tty: No such file or directory"))
      << pelta->dump();
  expectTerminalRestored();
}

// ---------------------------------------------------------------------------------------------
// Start-up against the radio

TEST_F(E2e, StartUpShowsTheModelAndTheWholePanelForEveryIdentity) {
  struct Case {
    char digit;
    const char* title;
    const char* freq;  // operating frequency = VFO A
    const char* mode;
    const char* vfoB;
    const char* memory;  // channel 00
    const char* memMode;
  };
  const Case cases[] = {
      {'3', "TS-711S TRANSCEIVER CONTROL", "145.000.00", "FM ", "144.300.00", "145.500.00", "FM "},
      {'2', "TS-811S TRANSCEIVER CONTROL", "433.000.00", "FM ", "432.200.00", "433.500.00", "FM "},
      {'1', "TS-940S TRANSCEIVER CONTROL", "14.200.00", "USB", "07.050.00", "03.700.00", "LSB"},
      {'4', "TS-440S TRANSCEIVER CONTROL", "14.200.00", "USB", "07.050.00", "03.700.00", "LSB"},
      {'6', "TS-140S TRANSCEIVER CONTROL", "14.200.00", "USB", "07.050.00", "03.700.00", "LSB"},
      {'5', "TS-4XXS TRANSCEIVER CONTROL", "14.200.00", "USB", "07.050.00", "03.700.00", "LSB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("identity ") + c.digit);
    TempDir here;
    RadioSim r(here, {"--model", std::string(1, c.digit), kPaced});
    PeltaProcess p(here, PeltaOptions{.parameterFile = parameterFile("OH2TST", r.linkPath())});
    ASSERT_TRUE(p.waitFor(
        [&] {
          return p.text(3, 27, 27) == c.title &&
                 p.text(13, 14, int(std::strlen(c.memory))) == c.memory;
        },
        5s))
        << p.dump();
    const std::size_t width = std::string(c.freq).size();
    EXPECT_EQ(p.text(6, 27, 7), "RECEIVE");
    EXPECT_EQ(p.text(6, 36, 8), "TRANSMIT");
    EXPECT_EQ(p.text(7, 27, int(width)), c.freq);
    EXPECT_EQ(p.text(7, 38, 5), "+0.00");
    EXPECT_EQ(p.text(7, 45, 3), "RIT");
    EXPECT_EQ(p.text(8, 27, 3), c.mode);
    EXPECT_EQ(p.text(8, 33, 5), "SPLIT");
    EXPECT_EQ(p.text(8, 40, 4), "SCAN");
    EXPECT_EQ(p.text(11, 3, 5), "VFO A");
    EXPECT_EQ(p.text(11, 14, int(width)), c.freq);
    EXPECT_EQ(p.text(11, 26, 3), c.mode);
    EXPECT_EQ(p.text(12, 3, 5), "VFO B");
    EXPECT_EQ(p.text(12, 14, int(std::string(c.vfoB).size())), c.vfoB);
    EXPECT_EQ(p.text(13, 3, 8), "MEMORY00");
    EXPECT_EQ(p.text(13, 26, 3), c.memMode);
    const std::string clock = p.text(6, 46, 8);
    EXPECT_TRUE(clock[2] == ':' && clock[5] == ':') << "clock reading: " << clock;
    // Start-up talks to the radio in this order.
    const std::vector<std::string> first = {"ID;", "AI1;", "FA;", "FB;", "MR0000;"};
    std::vector<std::string> logged = r.commands();
    logged.resize(std::min(logged.size(), first.size()));
    EXPECT_EQ(logged, first);
  }
}

// ---------------------------------------------------------------------------------------------
// The key table

TEST_F(E2e, EveryKeySendsExactlyItsCommands) {
  startRunning({}, kDistinct);
  PeltaProcess& p = *pelta;
  auto shownInForce = [&](int row, int col) { return p.fg(row, col) == colour(kA); };
  auto tunerShown = [&] { return p.text(8, 50, 5) == "TUNER"; };
  auto tunerBlank = [&] { return p.text(8, 50, 5) == "     "; };
  struct Case {
    const char* name;
    std::string_view bytes;
    std::vector<std::string> commands;
    std::function<bool()> after;  // a screen state to wait for before the next key, if any
  };
  const std::vector<std::string> ten_up(10, "UP;"), ten_dn(10, "DN;");
  const Case cases[] = {
      {"a", "a", {"FN0;", "IF;"}, nullptr},
      {"A", "A", {"FN0;", "IF;"}, nullptr},
      {"b", "b", {"FN1;", "IF;"}, [&] { return shownInForce(12, 3); }},
      {"B", "B", {"FN1;", "IF;"}, nullptr},
      {"m", "m", {"FN2;", "IF;"}, [&] { return shownInForce(13, 3); }},
      {"M", "M", {"FN2;", "IF;"}, nullptr},
      {"A again", "A", {"FN0;", "IF;"}, [&] { return shownInForce(11, 3); }},
      {"Ctrl-A", "\x01", {"MD5;"}, nullptr},
      {"Ctrl-C", "\x03", {"MD3;"}, nullptr},
      {"Ctrl-F", "\x06", {"MD4;"}, nullptr},
      {"Ctrl-L", "\x0c", {"MD1;"}, nullptr},
      {"Ctrl-N", "\x0e", {"MD7;"}, nullptr},
      {"Ctrl-R", "\x12", {"MD6;"}, nullptr},
      {"Ctrl-U", "\x15", {"MD2;"}, [&] { return p.text(8, 27, 3) == "USB"; }},
      {"Ctrl-S on", "\x13", {"SC1;"}, [&] { return shownInForce(8, 40); }},
      {"Ctrl-S off", "\x13", {"SC0;"}, [&] { return !shownInForce(8, 40); }},
      {"z", "z", {"RC;", "IF;"}, nullptr},
      {"Z", "Z", {"RC;", "IF;"}, nullptr},
      {"Left", k::kLeft, {"RU;"}, nullptr},
      {"Right", k::kRight, {"RD;"}, nullptr},
      {"Up", k::kUp, {"UP;"}, nullptr},
      {"PgUp", k::kPgUp, ten_up, nullptr},
      {"Down", k::kDown, {"DN;"}, nullptr},
      {"PgDn", k::kPgDn, ten_dn, nullptr},
      {"Alt-S on", k::kAltS, {"SP1;"}, [&] { return shownInForce(8, 33); }},
      {"Alt-S off", k::kAltS, {"SP0;"}, [&] { return !shownInForce(8, 33); }},
      {"F2 on", k::kF2, {"AT1;"}, tunerShown},
      {"F2 off", k::kF2, {"AT0;"}, tunerBlank},
      {"F3", k::kF3, {"LK1;"}, [&] { return p.text(8, 45, 4) == "LOCK"; }},
      {"F4", k::kF4, {"LK0;"}, [&] { return p.text(8, 45, 4) == "    "; }},
      {"F5", k::kF5, {"RT1;", "IF;"}, [&] { return shownInForce(7, 45); }},
      {"F6", k::kF6, {"RT0;", "IF;"}, [&] { return !shownInForce(7, 45); }},
      {"F7", k::kF7, {"XT1;", "IF;"}, [&] { return p.text(7, 50, 3) == "XIT"; }},
      {"F8", k::kF8, {"XT0;", "IF;"}, [&] { return p.text(7, 50, 3) == "   "; }},
      {"F10", k::kF10, {"TX;", "IF;"}, [&] { return shownInForce(6, 36); }},
      {"F9", k::kF9, {"RX;", "IF;"}, [&] { return shownInForce(6, 27); }},
      // Keys outside the table send nothing; the next entry proves they were taken.
      // Ctrl-Z, Ctrl-\\ and Ctrl-Q are plain keys too: they neither stop nor quit the program.
      {"s, 7, Tab, Home, Ctrl-Z, Ctrl-\\, Ctrl-Q", "s7\t\x1b[H\x1a\x1c\x11", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = radio->log().size();
    p.send(c.bytes);
    // What the key sent, leaving out the follow-up queries of status passes.
    auto sent = [&] {
      std::vector<LoggedCommand> out;
      const std::vector<LoggedCommand> all = radio->log();
      for (std::size_t i = mark; i < all.size(); ++i)
        if (!isFollowUp(all[i].command)) out.push_back(all[i]);
      return out;
    };
    if (c.commands.empty()) {
      // Prove the keys were read: F1 after them must bring up help, with nothing sent.
      p.send(k::kF1);
      ASSERT_TRUE(p.waitFor([&] { return helpShows(kHelpPage1); }, 3s)) << p.dump();
      EXPECT_TRUE(sent().empty()) << "first unexpected command: " << sent().front().command;
      continue;
    }
    // Wait for the commands and for the status pass that the radio's report brings.
    const bool arrived = p.waitFor(
        [&] {
          const std::vector<LoggedCommand> all = radio->log();
          return sent().size() >= c.commands.size() && all.size() > mark &&
                 isFollowUp(all.back().command) && all.back().command.rfind("MR00", 0) == 0;
        },
        3s);
    std::vector<std::string> got;
    for (const LoggedCommand& l : sent()) got.push_back(l.command);
    ASSERT_TRUE(arrived) << "logged after the key: " << ::testing::PrintToString(got) << "\n"
                         << p.dump();
    EXPECT_EQ(got, c.commands);
    if (c.after) {
      EXPECT_TRUE(p.waitFor(c.after, 3s)) << "the screen did not follow:\n" << p.dump();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Frequency entry

TEST_F(E2e, FrequencyEntrySetsVfoAAndThePanelShowsIt) {
  startRunning({}, kDistinct);
  PeltaProcess& p = *pelta;
  p.send("F");
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, 11) == "Frequency: "; }, 3s)) << p.dump();
  EXPECT_EQ(p.fg(15, 2), colour(kI));
  p.send("14.250");
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 13, 6) == "14.250"; }, 3s)) << p.dump();
  p.send(k::kEnter);
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, 14) == "VFO (A or B): "; }, 3s)) << p.dump();
  p.send("A");
  p.send(k::kEnter);
  ASSERT_TRUE(p.waitFor([&] { return p.text(11, 14, 9) == "14.250.00"; }, 3s)) << p.dump();
  EXPECT_TRUE(p.waitFor([&] { return p.text(7, 27, 9) == "14.250.00"; }, 3s)) << p.dump();
  const std::vector<std::string> log = radio->commands();
  const auto at = std::find(log.begin(), log.end(), "FA00014250000;");
  ASSERT_NE(at, log.end()) << ::testing::PrintToString(log);
  ASSERT_NE(at + 1, log.end());
  EXPECT_EQ(*(at + 1), "IF;");
  EXPECT_EQ(p.text(15, 2, 78), std::string(78, ' ')) << "message line left behind";
}

TEST_F(E2e, FrequencyEntryOnAMemoryChannelAsksAgainAndNeverPassesTypedCommands) {
  startRunning({}, kDistinct);
  PeltaProcess& p = *pelta;
  p.send("M");
  ASSERT_TRUE(p.waitFor([&] { return p.fg(13, 3) == colour(kA); }, 3s)) << p.dump();
  p.send("F");
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, 11) == "Frequency: "; }, 3s)) << p.dump();
  p.send("14.250\r");
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, 14) == "VFO (A or B): "; }, 3s)) << p.dump();
  p.send("A;TX");
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 16, 4) == "A;TX"; }, 3s)) << p.dump();
  p.send(k::kEnter);
  ASSERT_TRUE(p.waitFor(
      [&] { return p.text(15, 2, 14) == "VFO (A or B): " && p.text(15, 16, 4) == "    "; }, 3s))
      << "the VFO question was not asked again:\n"
      << p.dump();
  p.send("B\r");
  ASSERT_TRUE(p.waitFor(
      [&] {
        const auto log = radio->commands();
        return std::find(log.begin(), log.end(), "FB00014250000;") != log.end();
      },
      3s))
      << ::testing::PrintToString(radio->commands());
  ASSERT_TRUE(p.waitFor([&] { return p.text(12, 14, 9) == "14.250.00"; }, 3s)) << p.dump();
  for (const std::string& c : radio->commands()) {
    EXPECT_NE(c, "TX;") << "typed text reached the radio as a command";
    EXPECT_EQ(c.find("TX"), std::string::npos) << c;
  }
  EXPECT_EQ(p.text(6, 27, 7), "RECEIVE");
  EXPECT_EQ(p.fg(6, 27), colour(kA)) << "the radio went to transmit";
}

// ---------------------------------------------------------------------------------------------
// What the radio does by itself

TEST_F(E2e, FrontPanelChangeAppearsWithoutAKey) {
  startRunning({"--front-panel", "0.5"});
  // The first change at the radio tunes one step up (on a loaded machine it may already be
  // shown by the time the panel is first read: no key is sent either way).
  ASSERT_TRUE(pelta->waitFor([&] { return pelta->text(7, 27, 9) == "14.200.01"; }, 3s))
      << pelta->dump();
  EXPECT_EQ(pelta->text(11, 14, 9), "14.200.01");
}

TEST_F(E2e, ReportsFasterThanPassesLeaveTheNewestStateShownOnceTheRadioIsQuiet) {
  // At 4800 baud a pass (a report and three queries) takes about 0.35 s and one report 0.09 s;
  // the radio changes every 0.15 s, so reports come while each pass waits for its own replies.
  const std::string state = dir.path() + "/state";
  radio = std::make_unique<RadioSim>(
      dir, std::vector<std::string>{"--pace", "--front-panel", "0.15", "--front-panel-count", "20",
                                    "--state", state});
  startPelta(parameterFile("OH2TST", radio->linkPath()));
  PeltaProcess& p = *pelta;
  auto report = [&] {
    std::ifstream in(state);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The radio goes quiet after its 20 changes; the program then has the last word on the panel.
  std::size_t seen = 0;
  auto quietFor = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.waitFor(
      [&] {
        const std::size_t n = radio->commands().size();
        if (n != seen) {
          seen = n;
          quietFor = std::chrono::steady_clock::now();
        }
        return n > 0 && std::chrono::steady_clock::now() - quietFor > 1500ms;
      },
      20s));
  const std::string r = report();
  ASSERT_EQ(r.size(), 38u) << r;
  const std::string freq = r.substr(5, 2) + "." + r.substr(7, 3) + "." + r.substr(10, 2);
  const std::string offset = r.substr(18, 2) + "." + r.substr(20, 2);
  const char* modes[] = {"LSB", "USB", "CW ", "FM ", "AM ", "FSK", "CWN"};
  EXPECT_EQ(p.text(7, 27, 9), freq) << r << "\n" << p.dump();
  EXPECT_EQ(p.text(7, 38, 5), offset) << r;
  EXPECT_EQ(p.text(8, 27, 3), modes[r[29] - '1']) << r;
  EXPECT_EQ(p.fg(7, 45), ansiIndexOf(r[23] == '1' ? 14 : 7)) << "RIT indicator; " << r;
  EXPECT_EQ(p.fg(8, 33), ansiIndexOf(r[32] == '1' ? 14 : 7)) << "SPLIT indicator; " << r;
  EXPECT_EQ(p.text(15, 2, 20), std::string(20, ' ')) << "no time-out on the way\n" << p.dump();
}

TEST_F(E2e, SilentRadioGetsTheCommunicationReportAndTheCommandAgainAfterEsc) {
  startRadio({"--silent"});
  startPelta(parameterFile("OH2TST", radio->linkPath(), kDistinct));
  colours = kDistinct;
  PeltaProcess& p = *pelta;
  ASSERT_TRUE(p.waitFor([&] { return radio->commands().size() == 1; }, 5s));
  ASSERT_EQ(radio->commands().front(), "ID;");
  // Until the time-out (when it comes is bench figure 18), the message line says what pelta
  // waits for.
  EXPECT_TRUE(p.waitFor([&] { return p.text(15, 2, 25) == "Waiting for the radio on "; }, 3s))
      << p.dump();
  const std::string report = "Communication port error.  cmd$ = ID; info$ = ";
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, int(report.size())) == report; }, 15s))
      << p.dump();
  EXPECT_EQ(p.fg(15, 2), colour(kD));
  EXPECT_EQ(p.text(25, 1, 77), kPauseLegend);
  EXPECT_EQ(p.fg(25, 2), colour(kD));
  EXPECT_EQ(radio->commands().size(), 1u) << "sent again before the report was acknowledged";

  p.send(k::kEsc);
  ASSERT_TRUE(p.waitFor([&] { return radio->commands().size() == 2; }, 3s));
  EXPECT_EQ(radio->commands().back(), "ID;");
  // Until the radio answers, the message line says what pelta waits for.
  EXPECT_TRUE(p.waitFor([&] { return p.text(15, 2, 25) == "Waiting for the radio on "; }, 3s))
      << p.dump();
  EXPECT_EQ(p.text(25, 1, 77), kLegend);
  EXPECT_EQ(p.fg(25, 2), colour(kA));
}

TEST_F(E2e, RadioGoneWhileRunningLeavesTheProgramResponsiveAndIdle) {
  startRunning();
  PeltaProcess& p = *pelta;
  radio->stop(SIGTERM);
  // Help still pages.
  p.send(k::kF1);
  ASSERT_TRUE(p.waitFor([&] { return helpShows(kHelpPage1); }, 3s)) << p.dump();
  // A key that writes to the lost port must not wedge the program either.
  p.send(k::kUp);
  p.send(k::kF1);
  ASSERT_TRUE(p.waitFor([&] { return helpShows(kHelpPage2); }, 3s)) << p.dump();

  // No busy loop: over about two seconds of idling the process uses next to no processor time.
  const double before = p.cpuSeconds();
  p.waitFor([] { return false; }, 2s);
  const double used = p.cpuSeconds() - before;
  EXPECT_LT(used, 0.1) << "pelta spins with the radio gone (" << used << " s of CPU in ~2 s)";
  ASSERT_FALSE(p.exited()) << p.dump();
  EXPECT_EQ(quit(), 0) << p.dump();
  expectTerminalRestored();
}

}  // namespace
}  // namespace e2e
