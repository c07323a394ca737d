// The whole program on the fake platform, against the simulated radio in-process.
#include "control/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "control/exit_question.h"
#include "control/request_queue.h"
#include "core/text.h"
#include "radiosim/radio_model.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

const std::string kEscKey(1, 27);

/// How the panel writes a frequency below 100 MHz (MM.KKK.TT, tens of hertz), made here from the
/// radio's own hertz rather than by the code under test.
std::string shown(long long hz) {
  char text[16];
  std::snprintf(text, sizeof text, "%02lld.%03lld.%02lld", hz / 1000000 % 100, hz / 1000 % 1000,
                hz / 10 % 100);
  return text;
}

/// The panel's name of each of the simulated radio's modes.
std::string modeShown(int mode) {
  static const char* const kNames[] = {"???", "LSB", "USB", "CW ", "FM ", "AM ", "FSK", "CWN"};
  return mode >= 1 && mode <= 7 ? kNames[mode] : kNames[0];
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.port.radio = [this](const std::string& w) {
      written.push_back(w);
      return radio.feed(w);
    };
  }
  /// Start-up and the first status pass, then idle.
  void start() { rig.runUntilIdle(); }
  /// Commands written since the last call, without their carriage returns.
  std::vector<std::string> takeWritten() {
    std::vector<std::string> out;
    for (std::string w : written) {
      if (!w.empty() && w.back() == '\r') w.pop_back();
      out.push_back(w);
    }
    written.clear();
    return out;
  }
  /// Types a key and lets the program run until it is idle again.
  void press(const std::string& key) {
    rig.console.type(key);
    rig.runStep([&] { rig.program.loop(); });
  }

  Rig rig;
  radiosim::RadioModel radio;
  std::vector<std::string> written;
};

TEST_F(ProgramTest, StartUpDrawsTheFrameIdentifiesTheRadioAndShowsTheStatus) {
  rig.parameterFile = "MYCALL=DL1ABC\r\nCOM=/dev/fake\r\n";
  start();
  EXPECT_EQ(rig.port.openedDevice, "/dev/fake");
  EXPECT_EQ(takeWritten(), (std::vector<std::string>{"ID;", "AI1;", "FA;", "FB;", "MR0000;"}));
  EXPECT_EQ(rig.text(2, 38, 6), "DL1ABC");
  EXPECT_EQ(rig.text(3, 27, 27), "TS-440S TRANSCEIVER CONTROL");
  EXPECT_EQ(rig.text(1, 29, 23), "\xb5TALVO Kenwood Control\xc6");
  EXPECT_EQ(rig.text(6, 27, 7), "RECEIVE");
  EXPECT_EQ(rig.screen.at(1, 1).bg, 1);  // blue from the console set-up on
  EXPECT_EQ(rig.text(25, 1, 31), " F1 = Help           ESC = Quit");
  EXPECT_EQ(rig.screen.textAt(25, 78, 3), "   ");
  EXPECT_EQ(rig.text(7, 27, 9), shown(radio.state().vfoA.hz));
  EXPECT_EQ(rig.text(11, 14, 9), shown(radio.state().vfoA.hz));
}

TEST_F(ProgramTest, TheFrameCoversEveryCellOfRowsOneTo24) {
  start();
  const std::string side = "\xba" + std::string(78, ' ') + "\xba";
  EXPECT_EQ(rig.screen.rowText(1).substr(0, 28), "\xc9" + std::string(27, '\xcd'));
  EXPECT_EQ(rig.screen.rowText(24), "\xc8" + std::string(78, '\xcd') + "\xbc");
  for (int row : {4, 14, 16}) {
    EXPECT_EQ(rig.screen.rowText(row), "\xcc" + std::string(78, '\xcd') + "\xb9") << row;
  }
  EXPECT_EQ(rig.text(5, 20, 40), "\xda" + std::string(38, '\xc4') + "\xbf");
  EXPECT_EQ(rig.text(9, 20, 40), "\xc0" + std::string(38, '\xc4') + "\xd9");
  EXPECT_EQ(rig.screen.rowText(20), side);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(rig.screen.at(row, 80).bg, 1) << row;
}

TEST_F(ProgramTest, EveryKeyOfTheTableSendsItsCommand) {
  start();
  struct Case {
    std::string key;
    std::vector<std::string> sent;
  } cases[] = {
      // A change of function reads every row; the keys after M act on the memory channel,
      // and what they cannot change, or the report shows, is not asked again.
      {"a", {"FN0;IF;", "FA;", "FB;", "MR0000;"}},
      {"B", {"FN1;IF;", "FA;", "FB;", "MR0000;"}},
      {"m", {"FN2;IF;", "FA;", "FB;", "MR0000;"}},
      {"\x01", {"MD5;", "MR0000;"}},
      {"\x03", {"MD3;", "MR0000;"}},
      {"\x06", {"MD4;", "MR0000;"}},
      {"\x0c", {"MD1;", "MR0000;"}},
      {"\x0e", {"MD7;", "MR0000;"}},
      {"\x12", {"MD6;", "MR0000;"}},
      {"\x15", {"MD2;", "MR0000;"}},
      {"z", {"RC;IF;"}},
      {extendedKey(75), {"RU;"}},
      {extendedKey(77), {"RD;"}},
      {extendedKey(72), {"UP;", "MR0000;"}},
      {extendedKey(73), {"UP;UP;UP;UP;UP;UP;UP;UP;UP;UP;", "MR0000;"}},
      {extendedKey(80), {"DN;", "MR0000;"}},
      {extendedKey(81), {"DN;DN;DN;DN;DN;DN;DN;DN;DN;DN;", "MR0000;"}},
      {"\x13", {"SC1;", "FA;", "FB;", "MR0000;"}},
      {extendedKey(31), {"SP1;"}},
      {extendedKey(60), {"AT1;"}},
      {extendedKey(61), {"LK1;"}},
      {extendedKey(62), {"LK0;"}},
      {extendedKey(63), {"RT1;IF;"}},
      {extendedKey(64), {"RT0;IF;"}},
      {extendedKey(65), {"XT1;IF;"}},
      {extendedKey(66), {"XT0;IF;"}},
      {extendedKey(67), {"RX;IF;"}},
      {extendedKey(68), {"TX;IF;"}},
  };
  takeWritten();
  for (const Case& c : cases) {
    press(c.key);
    // Each command brings the radio's report (or two) and a status pass for what it changed.
    std::vector<std::string> got = takeWritten();
    got.resize(std::min(got.size(), c.sent.size() + 1));
    if (c.key == extendedKey(68)) got.resize(1);  // the transmit limit's RX; follows in time
    EXPECT_EQ(got, c.sent) << "key code " << int(c.key.back());
  }
}

TEST_F(ProgramTest, KeysOutsideTheTableDoNothing) {
  start();
  takeWritten();
  for (std::string key : {"s", "S", "q", "1", "\r", "\t", "\x08", "\x7f"}) press(key);
  for (int scan : {71, 79, 82, 83, 84, 94, 104, 30, 0}) press(extendedKey(scan));
  EXPECT_TRUE(takeWritten().empty());
}

TEST_F(ProgramTest, HelpPagesCycleAndClearingResetsThem) {
  start();
  press(extendedKey(59));
  EXPECT_EQ(rig.text(17, 34, 16), "HELP INFORMATION");
  EXPECT_EQ(rig.text(18, 2, 12), " 'A' = VFO A");
  EXPECT_EQ(rig.fg(18, 3), 14);
  press(extendedKey(59));
  EXPECT_EQ(rig.text(18, 2, 16), " Alt 'S' = Split");
  press(extendedKey(59));
  for (int row = 17; row <= 23; ++row) EXPECT_EQ(rig.text(row, 2, 78), std::string(78, ' '));
  press(extendedKey(59));
  EXPECT_EQ(rig.text(18, 2, 12), " 'A' = VFO A");
  // The exit confirmation clears the help area: the next F1 shows page 1 again.
  press(kEscKey);
  press("n");
  press(extendedKey(59));
  EXPECT_EQ(rig.text(18, 2, 12), " 'A' = VFO A");
  for (int page = 1; page <= 2; ++page) {
    for (int row = 17; row <= 23; ++row) EXPECT_EQ(Ui::helpLine(page, row).size(), 75u);
  }
}

TEST_F(ProgramTest, DecliningTheExitSendsNothingAndLeavesTheHelpAreaBlank) {
  start();
  takeWritten();
  press(kEscKey);
  EXPECT_EQ(rig.text(20, 20, 40), "\xb3    PRESS ESCAPE TO EXIT PROGRAM      \xb3");
  EXPECT_EQ(rig.fg(20, 20), 4);
  // F1 declines (the question, still up, takes it) and is not taken as help.
  press(extendedKey(59));
  for (int row = 17; row <= 23; ++row) EXPECT_EQ(rig.text(row, 2, 78), std::string(78, ' '));
  EXPECT_TRUE(takeWritten().empty());
  EXPECT_EQ(rig.screen.foreground(), 4);
  // A report now: the legend is drawn in colorD, the colour the confirmation left.
  rig.port.deliver(radio.frontPanel(radiosim::Panel::kTuneUp));
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_EQ(rig.fg(25, 2), 4);
}

TEST_F(ProgramTest, EscapeTwiceEndsWithTheFarewell) {
  start();
  rig.console.type(kEscKey);
  rig.console.type(kEscKey);
  try {
    rig.program.loop();
    FAIL() << "the program did not end";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.exitCode, 0);
  }
  EXPECT_FALSE(rig.port.isOpen());
  EXPECT_EQ(rig.text(1, 1, 36), "Normal Termination - 73 de TALVO SK ");
  EXPECT_EQ(rig.fg(1, 1), 14);
  EXPECT_EQ(rig.screen.at(12, 40).bg, 1);
  EXPECT_EQ(rig.screen.rowText(12), std::string(80, ' '));
  EXPECT_EQ(rig.screen.row(), 2);
  EXPECT_EQ(rig.screen.col(), 1);
}

TEST_F(ProgramTest, KeysTypedDuringAnExchangeAreTakenAfterwardsInOrder) {
  start();
  rig.port.latency = 50;
  rig.console.type("b");
  rig.console.type("a", 10);  // while "FN1;IF;" waits for its report
  rig.console.type(extendedKey(72), 20);
  rig.runStep([&] { rig.program.loop(); });
  std::vector<std::string> firsts;
  for (const std::string& w : takeWritten()) {
    if (w == "FN1;IF;" || w == "FN0;IF;" || w == "UP;") firsts.push_back(w);
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"FN1;IF;", "FN0;IF;", "UP;"}));
  EXPECT_EQ(radio.state().function, radiosim::kVfoA);
}

TEST_F(ProgramTest, AHeldStepKeyIsNeverHeldBackByQueries) {
  start();
  rig.port.latency = 40;                            // each reply takes a while, as on the real line
  std::vector<std::pair<Millis, std::string>> log;  // what went out, and when
  rig.port.radio = [&](const std::string& w) {
    log.emplace_back(rig.clock.now(), w);
    return radio.feed(w);
  };
  const radiosim::RadioState before = radio.state();
  const Millis t0 = rig.clock.now();
  // Up held: a key every 33 ms for a second.
  for (int i = 0; i < 30; ++i) rig.console.type(extendedKey(72), 33 * i);
  rig.runStep([&] { rig.program.loop(); });
  int steps = 0;
  Millis lastStep = 0;
  for (const auto& [t, w] : log) {
    if (w.rfind("UP;", 0) != 0) continue;
    steps += static_cast<int>(std::count(w.begin(), w.end(), ';'));
    lastStep = t;
  }
  EXPECT_EQ(steps, 30);
  // The last key went out at once: no query's reply, queued behind the steps' reports, came first.
  EXPECT_EQ(lastStep, t0 + 33 * 29);
  EXPECT_EQ(radio.state().vfoA.hz, before.vfoA.hz + 300);
  // The final screen is a whole pass of the final state.
  EXPECT_EQ(rig.text(7, 27, 9), shown(radio.state().vfoA.hz));
  EXPECT_EQ(rig.text(11, 14, 9), shown(radio.state().vfoA.hz));
  EXPECT_EQ(rig.console.beeps, 1);
}

TEST_F(ProgramTest, StepsTypedWhileAQueryWaitsGoOutTogether) {
  start();
  rig.port.latency = 40;
  rig.port.deliver(radio.frontPanel(radiosim::Panel::kTuneUp));  // a pass begins: FA; goes out
  for (int i = 0; i < 5; ++i) rig.console.type(extendedKey(72), 10);
  rig.runStep([&] { rig.program.loop(); });
  std::vector<std::string> steps;
  for (const std::string& w : takeWritten()) {
    if (w.rfind("UP;", 0) == 0) steps.push_back(w);
  }
  EXPECT_EQ(steps, std::vector<std::string>{"UP;UP;UP;UP;UP;"});
  EXPECT_EQ(rig.text(7, 27, 9), shown(radio.state().vfoA.hz));
}

TEST_F(ProgramTest, TheStatusBoxIsDrawnBeforeTheFollowUpRepliesCome) {
  start();
  rig.port.latency = 100;
  const std::string report = radio.frontPanel(radiosim::Panel::kTuneUp);
  rig.port.deliver(report);
  rig.waiter.stopAt = rig.clock.now() + 50;  // the FA reply has not come yet
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_EQ(rig.text(7, 27, 9), shown(radio.state().vfoA.hz));
  EXPECT_EQ(rig.text(11, 14, 9), shown(radio.state().vfoA.hz));  // the selected row
  EXPECT_EQ(takeWritten().back(), "FA;");
}

TEST(RequestQueue, StepsOfOneKindJoinAndOthersKeepTheirPlace) {
  RequestQueue q;
  q.push({.query = cat::sets(cat::stepUp())});
  q.push({.query = cat::sets(cat::stepUp(10))});
  q.push({.query = cat::sets(cat::stepDown())});
  q.push({.query = cat::sets(cat::setMode(Mode::kUsb))});
  q.push({.query = cat::sets(cat::stepDown())});
  q.push({.query = cat::thenStatus(cat::selectFunction(Function::kVfoA))});
  std::vector<std::string> out;
  while (!q.empty()) out.push_back(q.pop().query.command);
  EXPECT_EQ(out, (std::vector<std::string>{"UP;UP;UP;UP;UP;UP;UP;UP;UP;UP;UP;", "DN;", "MD2;",
                                           "DN;", "FN0;IF;"}));
}

TEST_F(ProgramTest, AReportThatCameDuringANoticeIsShownOnceItIsAcknowledged) {
  start();
  rig.port.latency = 5;
  rig.port.radio = [&](const std::string& w) {
    return w == "MD9;\r" ? std::string("?;") : radio.feed(w);
  };
  rig.program.requests.push({.query = {.command = "MD9;"}});  // refused, and so bringing no report
  const std::string report = radio.frontPanel(radiosim::Panel::kTuneUp);
  rig.port.deliver(report, 100);              // while the notice waits for ESC
  rig.console.type(std::string(1, 27), 200);  // acknowledged; nothing else happens after it
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_EQ(rig.text(7, 27, 9), shown(radio.state().vfoA.hz));
  EXPECT_FALSE(rig.program.link.reportWaiting());
}

TEST_F(ProgramTest, ARejectionIsNamedForTheCommandItAnswers) {
  start();
  rig.port.latency = 20;
  rig.port.radio = [&](const std::string& w) {
    return w == "MD9;\r" ? std::string("?;") : radio.feed(w);
  };
  // A refused command that awaits nothing, and at once a key that awaits its report.
  rig.program.requests.push({.query = {.command = "MD9;"}});
  rig.console.type("b");
  rig.waiter.stopAt = rig.clock.now() + 100;
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_EQ(rig.text(15, 2, 17), "Bad command: MD9;");
  rig.waiter.stopAt.reset();
  rig.console.type(std::string(1, 27), 200);  // acknowledged, in the same run
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_EQ(radio.state().function, radiosim::kVfoB);
  EXPECT_EQ(rig.fg(12, 3), 14);  // VFO B's report was taken as FN1's answer and shown
}

TEST_F(ProgramTest, ARadioThatRefusesAutomaticReportsStillGetsItsPanel) {
  rig.port.radio = [&](const std::string& w) {
    return w == "AI1;\r" ? std::string("?;") : radio.feed(w);
  };
  rig.console.type(std::string(1, 27), 1);  // acknowledges "Bad command: AI1;"
  rig.runUntilIdle();
  EXPECT_EQ(rig.text(7, 27, 9), shown(radio.state().vfoA.hz));
  EXPECT_EQ(rig.text(13, 3, 6), "MEMORY");
}

TEST_F(ProgramTest, AVfoReplyThatDisagreesWithTheReportBringsAnotherPass) {
  start();
  // The dial moves up and back while the pass asks for VFO A: its reply says the moved
  // frequency, and the report that follows is the same text as the one the pass took.
  const std::string report = radio.statusReport();
  const std::int64_t hz = radio.state().vfoA.hz;
  bool moved = false;
  rig.port.radio = [&](const std::string& w) {
    if (w == "FA;\r" && !moved) {
      moved = true;
      char fa[32];
      std::snprintf(fa, sizeof fa, "FA%011lld;", static_cast<long long>(hz + 10));
      return std::string(fa) + report;
    }
    return radio.feed(w);
  };
  rig.port.deliver(report);
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_EQ(rig.text(7, 27, 9), shown(hz));
  EXPECT_EQ(rig.text(11, 14, 9), shown(hz));  // a second pass put the row right
}

TEST_F(ProgramTest, FrontPanelChangeAppearsWithoutAKey) {
  start();
  const Hertz before = rig.program.status.current().frequency;
  rig.port.deliver(radio.frontPanel(radiosim::Panel::kTuneUp), 5000);
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_EQ(rig.program.status.current().frequency, before + 10);
  EXPECT_EQ(rig.text(7, 27, 9), shown(before + 10));
}

TEST_F(ProgramTest, ReportsFasterThanPassesEndWithTheNewestStateShown) {
  start();
  rig.port.latency = 30;  // every reply of a pass takes a while: reports overtake the passes
  for (int i = 0; i < 20; ++i) {
    rig.port.deliver(
        radio.frontPanel(i % 3 ? radiosim::Panel::kTuneUp : radiosim::Panel::kNextMode),
        5 + 17 * i);
  }
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_FALSE(rig.program.link.reportWaiting());
  EXPECT_EQ(rig.text(7, 27, 9), shown(radio.state().vfoA.hz));
  EXPECT_EQ(rig.text(8, 27, 3), modeShown(radio.state().vfoA.mode));
  EXPECT_EQ(rig.console.beeps, 1);  // only the loading screen's: no time-out on the way
}

TEST_F(ProgramTest, IdleProgramChangesNothingOnTheScreen) {
  start();
  const ScreenBuffer before = rig.screen;
  rig.clock.set(rig.clock.now() + 3600 * 1000);
  rig.runStep([&] { rig.program.loop(); });
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rig.screen.rowText(row), before.rowText(row));
}

TEST_F(ProgramTest, MissingParameterFileEndsBeforeThePortIsOpened) {
  rig.parameterFileMissing = true;
  EXPECT_THROW(rig.program.run(), FatalError);
  EXPECT_EQ(rig.console.beeps, 0);
  EXPECT_FALSE(rig.port.isOpen());
  EXPECT_EQ(rig.text(7, 30, 18), "LOADING PARAMETERS");
}

TEST_F(ProgramTest, ColourOutsideTheConsoleRangeEndsOnTheLoadingScreenNamingTheSetting) {
  // COLORD is first used by a notice: the file's reading refuses it before the radio is asked.
  rig.parameterFile = "COLORD=40\r\n";
  try {
    rig.program.run();
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "COLORD=40 in PELTA.PRM: takes a colour number from 0 to 31");
  }
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST_F(ProgramTest, TheDefaultPortThatCannotOpenSaysItIsTheDefault) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"MYCALL=N0CALL\r\ncom=/dev/ttyUSB0\r\n",
       "cannot open /dev/ttyS1: No such file or directory (COM=2 is the default: PELTA.PRM has "
       "no COM line)"},
      {"COM=/dev/ttyUSB7\r\n", "cannot open /dev/ttyUSB7: No such file or directory"},
  };
  for (const Case& c : cases) {
    Rig r;
    r.parameterFile = c.file;
    r.port.failOpen = true;
    try {
      r.runUntilIdle();
      ADD_FAILURE() << c.file;
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.file;
    }
  }
}

TEST_F(ProgramTest, EveryModelIsNamedInTheTitle) {
  struct Case {
    char digit;
    const char* title;
  } cases[] = {
      {'3', "TS-711S TRANSCEIVER CONTROL"}, {'2', "TS-811S TRANSCEIVER CONTROL"},
      {'1', "TS-940S TRANSCEIVER CONTROL"}, {'4', "TS-440S TRANSCEIVER CONTROL"},
      {'6', "TS-140S TRANSCEIVER CONTROL"}, {'9', "TS-4XXS TRANSCEIVER CONTROL"},
  };
  for (const Case& c : cases) {
    Rig r;
    radiosim::RadioModel model(c.digit);
    r.port.radio = [&](const std::string& w) { return model.feed(w); };
    r.runUntilIdle();
    EXPECT_EQ(r.text(3, 27, 27), c.title) << c.digit;
  }
}

TEST_F(ProgramTest, BeforeTheRadioAnswersTheMessageLineNamesThePortAndEscOffersTheExit) {
  rig.parameterFile = "COM=/dev/fake\r\n";
  rig.port.radio = [this](const std::string& w) {
    written.push_back(w);
    return std::string();  // nothing behind the port
  };
  rig.console.type("b", 450);      // waits for the radio
  rig.console.type(kEscKey, 500);  // does not
  rig.waiter.stopAt = 900;
  rig.runUntilIdle();
  EXPECT_EQ(rig.text(15, 2, 50), "Waiting for the radio on /dev/fake (COM=/dev/fake)");
  EXPECT_EQ(rig.fg(15, 2), 4);  // colorD
  EXPECT_EQ(rig.text(20, 25, 28), "PRESS ESCAPE TO EXIT PROGRAM");
  EXPECT_EQ(takeWritten(), std::vector<std::string>{"ID;"});
  // ESC again leaves at once.
  rig.console.type(kEscKey);
  rig.waiter.stopAt = 1000;
  try {
    rig.runStep([&] { rig.program.loop(); });
    ADD_FAILURE() << "the program did not end";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.exitCode, 0);
  }
}

TEST_F(ProgramTest, DecliningTheExitAtStartUpGoesOnAndKeysTypedMeanwhileComeAfterIt) {
  // The radio answers only once the operator has declined.
  bool answering = false;
  rig.port.radio = [&](const std::string& w) {
    written.push_back(w);
    return answering ? radio.feed(w) : std::string();
  };
  rig.console.type("b", 450);
  rig.console.type(kEscKey, 500);
  rig.console.type("n", 700);  // stays
  rig.waiter.stopAt = 800;
  rig.runUntilIdle();
  EXPECT_NE(rig.text(20, 25, 28), "PRESS ESCAPE TO EXIT PROGRAM");
  answering = true;
  // The time-out report of the ID query comes at 10 s; acknowledged, ID goes again, and the
  // waiting line comes back until the answer.
  rig.console.type(kEscKey, 10500);
  rig.waiter.stopAt = 12000;
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_TRUE(rig.program.started());
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  const std::vector<std::string> sent = takeWritten();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "FN1;IF;"), 1) << ::testing::PrintToString(sent);
  EXPECT_EQ(radio.state().function, radiosim::kVfoB);
}

TEST_F(ProgramTest, AFrequencyOutsideTheModelsRangeIsSaidAndTheNextKeyDoesWhatItAlwaysDoes) {
  start();
  takeWritten();
  press("F");
  rig.console.typeText("31.5\r");
  rig.runStep([&] { rig.program.loop(); });
  const std::string notice = "31.500 MHz is outside the TS-440S's 0.1-30 MHz";
  EXPECT_EQ(rig.text(15, 2, static_cast<int>(notice.size())), notice);
  EXPECT_EQ(rig.fg(15, 2), 4);  // colorD
  EXPECT_EQ(rig.text(25, 1, 31), " F1 = Help           ESC = Quit")
      << "no pause: ESC is not asked for";
  EXPECT_EQ(takeWritten(), std::vector<std::string>{});
  press("a");  // the notice goes, and the key selects VFO A as always
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  const std::vector<std::string> sent = takeWritten();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "FN0;IF;");

  // ESC only takes the notice away: it does not open the exit question.
  press("F");
  rig.console.typeText("abc\r");
  rig.runStep([&] { rig.program.loop(); });
  const std::string none = "No frequency in 'abc': nothing sent";
  EXPECT_EQ(rig.text(15, 2, static_cast<int>(none.size())), none);
  press(kEscKey);
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  EXPECT_FALSE(rig.program.modes.has<ExitQuestion>());
  EXPECT_EQ(takeWritten(), std::vector<std::string>{});
}

TEST_F(ProgramTest, ALongCallSignIsCutAtTheRightBorder) {
  const std::string call(69, 'K');
  rig.parameterFile = "MYCALL=" + call + "\r\nCOM=/dev/fake\r\n";
  start();
  EXPECT_EQ(rig.text(2, 38, 42), call.substr(0, 42));
  EXPECT_EQ(rig.text(2, 80, 1), "\xba");  // the double vertical border
  EXPECT_EQ(rig.text(3, 1, 1), "\xba");
  EXPECT_EQ(rig.text(3, 27, 27), "TS-440S TRANSCEIVER CONTROL");
}

// A radio that falls silent while the program runs: what the operator sees, in time.
class SilentRadioTest : public ProgramTest {
 protected:
  void SetUp() override {
    rig.port.radio = [this](const std::string& w) {
      written.push_back(w);
      if (!reject.empty() && w.rfind(reject, 0) == 0) return std::string("?;");
      return silent ? std::string() : radio.feed(w);
    };
    start();
    t0 = rig.clock.now();
  }
  /// Runs the loop until `t` ms after the set-up (a busy loop fails the test from the waiter).
  void runTo(Millis t) {
    rig.waiter.stopAt = t0 + t;
    rig.runStep([&] { rig.program.loop(); });
  }
  bool exitBoxShown() const { return rig.text(20, 25, 28) == "PRESS ESCAPE TO EXIT PROGRAM"; }
  bool silent = false;
  std::string reject;
  Millis t0 = 0;
};

TEST_F(SilentRadioTest, AReportAcknowledgedWhileTheRadioStaysSilentIsWaitedOutWithoutSpinning) {
  silent = true;
  rig.console.type("a");
  rig.console.type(kEscKey, 10500);
  const int waits = rig.waiter.waits;
  runTo(25000);
  // At 10 s the report, at 10.5 s ESC and the command again, at 20 s the next report: a handful of
  // waits, not one for every turn of the loop.
  EXPECT_EQ(rig.text(15, 2, 25), "Communication port error.");
  EXPECT_LT(rig.waiter.waits - waits, 100);
}

TEST_F(SilentRadioTest, TicksComeEveryTenSecondsAndTheSixthOffersTheExit) {
  // The radio reports a change and falls silent before the pass's first query is answered.
  const std::string report = radio.frontPanel(radiosim::Panel::kTuneUp);
  silent = true;
  rig.port.deliver(report);
  const int beeps = rig.console.beeps;
  runTo(59900);
  // Ticks at 10 (the query's time-out, which opens the report), 20, 30, 40 and 50 s; the pass
  // asks again under the report, and those time-outs add no tick of their own.
  EXPECT_EQ(rig.program.exchange.ticks(), 5);
  EXPECT_EQ(rig.console.beeps - beeps, 5 + 1);  // and the pause prompt's when the report opened
  EXPECT_FALSE(exitBoxShown());
  runTo(60100);
  EXPECT_TRUE(exitBoxShown());
}

TEST_F(SilentRadioTest, AcknowledgingTheReportReadsThePanelsRowsAgain) {
  // A pass's query times out and opens the report; the radio is back before it is acknowledged.
  const std::string report = radio.frontPanel(radiosim::Panel::kTuneUp);
  silent = true;
  rig.port.deliver(report);
  runTo(10100);
  ASSERT_EQ(rig.text(15, 2, 25), "Communication port error.");
  silent = false;
  runTo(12000);
  // Under the report the dial moves at the radio, whose automatic reports are off (as after it
  // was switched off and on): no report says so.
  radio.state().vfoA.hz = 7123450;
  rig.console.type(kEscKey);
  runTo(13000);
  EXPECT_EQ(rig.text(11, 14, 9), shown(7123450)) << "the pass did not go on after the report";
}

TEST_F(SilentRadioTest, AKeyHeldBehindACommandIsNotTakenByTheReportThatCommandBrings) {
  silent = true;
  rig.console.type("a");
  rig.console.type(kEscKey, 5);  // "quit", typed behind A: it waits for A
  runTo(10100);
  EXPECT_EQ(rig.text(15, 2, 25), "Communication port error.");
  EXPECT_FALSE(exitBoxShown());
  // The radio is back; the operator acknowledges the report, A goes again and is answered, and
  // only then the held key asks whether to leave.
  silent = false;
  rig.console.type(kEscKey);
  runTo(11000);
  EXPECT_TRUE(exitBoxShown());
  EXPECT_EQ(radio.state().function, radiosim::kVfoA);
}

TEST_F(SilentRadioTest, ThePromptUnderTheSixthTicksQuestionIsStillShown) {
  rig.console.type("F");
  rig.console.typeText("7.1");
  runTo(5);
  silent = true;
  rig.program.requests.push({.query = cat::askFrequency(Vfo::kA)});  // a client's, say
  // Each report acknowledged as soon as it shows: the sixth tick's report, acknowledged, brings
  // the exit question over the prompt.
  for (int tick = 1; tick <= 6; ++tick) {
    runTo(tick * 10000 + 100);
    ASSERT_EQ(rig.text(15, 2, 25), "Communication port error.") << "tick " << tick;
    rig.console.type(kEscKey);
  }
  runTo(60200);
  ASSERT_TRUE(exitBoxShown());
  EXPECT_EQ(rig.text(15, 2, 14), "Frequency: 7.1");
  // Declined: the prompt is back as it was, and takes its keys again.
  rig.console.type("n");
  rig.console.type("5");
  runTo(60300);
  EXPECT_FALSE(exitBoxShown());
  EXPECT_EQ(rig.text(15, 2, 15), "Frequency: 7.15");
}

TEST_F(SilentRadioTest, ANoticeWaitsUntilTheFrequencyPromptHasEnded) {
  reject = "MD";
  rig.port.latency = 20;
  rig.console.type(std::string(1, 1));  // Ctrl-A: MD5;, which this radio refuses
  rig.console.type("F", 1);
  for (const char* k : {"1", "4", ".", "2", "\r", "a", "\r"}) rig.console.type(k, 40);
  runTo(30);
  EXPECT_EQ(rig.text(15, 2, 11), "Frequency: ");  // the "?;" has come: no notice over the prompt
  runTo(500);
  EXPECT_EQ(std::count(written.begin(), written.end(), "FA00014200000;IF;\r"), 1);
  EXPECT_EQ(rig.text(15, 2, 17), "Bad command: MD5;");
}

// The liveness probe: "AI1;" after ten quiet seconds.
class ProbeTest : public ::testing::Test {
 protected:
  void start() { rig.runUntilIdle(); }
  int probes() const { return static_cast<int>(std::count(all.begin(), all.end(), "AI1;\r")); }
  /// Runs the loop until `until` on the virtual clock.
  void runUntil(Millis until) {
    rig.waiter.stopAt = until;
    rig.runStep([&] { rig.program.loop(); });
  }
  Rig rig{10000};
  radiosim::RadioModel radio;
  std::vector<std::string> all;  ///< every write, with its carriage return
};

TEST_F(ProbeTest, AnIdleRadioIsProbedEveryTenQuietSecondsAndNothingIsDrawn) {
  rig.port.radio = [this](const std::string& w) {
    all.push_back(w);
    return radio.feed(w);
  };
  rig.waiter.stopAt = 1000;
  start();
  const ScreenBuffer before = rig.screen;
  const int startUpProbes = probes();  // the start-up's own AI1;
  runUntil(61000);
  EXPECT_EQ(probes() - startUpProbes, 6);
  // Each answer says what the panel shows: no pass, nothing drawn.
  EXPECT_EQ(std::count(all.begin(), all.end(), "FA;\r"), 1);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rig.screen.rowText(row), before.rowText(row));
  EXPECT_TRUE(rig.program.probe.answering());
}

TEST(LivenessProbe, ARadioSwitchedOffIsSaidSoWithoutAKeyAndIsTakenUpWhenItIsBack) {
  // Back with its dial turned meanwhile, or just as it was: either way a whole pass follows.
  for (const bool turned : {true, false}) {
    SCOPED_TRACE(turned ? "turned while off" : "unchanged");
    Rig rig(10000);
    radiosim::RadioModel radio;
    std::vector<std::string> all;
    bool off = false;
    rig.port.radio = [&](const std::string& w) {
      all.push_back(w);
      return off ? std::string() : radio.feed(w);
    };
    rig.waiter.stopAt = 1000;
    rig.runUntilIdle();
    off = true;
    rig.waiter.stopAt = 12000;  // the probe at 11 s has had its second to answer
    rig.runStep([&] { rig.program.loop(); });
    EXPECT_EQ(rig.text(15, 2, 19), "Radio not answering");
    EXPECT_EQ(rig.fg(15, 2), 4);
    EXPECT_EQ(rig.text(25, 1, 31), " F1 = Help           ESC = Quit");  // no key is asked for
    EXPECT_FALSE(rig.program.probe.answering());
    EXPECT_EQ(rig.console.beeps, 1);  // the loading screen's only
    // A prompt over the message line, and cancelled: the message is back.
    rig.console.type("f");
    rig.console.type(kEscKey, 1);
    rig.waiter.stopAt = 12100;
    rig.runStep([&] { rig.program.loop(); });
    EXPECT_EQ(rig.text(15, 2, 19), "Radio not answering");
    // Back, with automatic reports off as after power-on.
    off = false;
    radio.powerOn();
    if (turned) radio.frontPanel(radiosim::Panel::kTuneUp);
    all.clear();
    rig.waiter.stopAt = 23100;
    rig.runStep([&] { rig.program.loop(); });
    EXPECT_TRUE(rig.program.probe.answering());
    EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], "AI1;\r");
    EXPECT_EQ(all[1], "FA;\r");  // a whole pass
    EXPECT_EQ(rig.text(7, 27, 9), shown(radio.state().vfoA.hz));
  }
}

}  // namespace
}  // namespace pelta::testing

namespace pelta::testing {
namespace {

TEST(MessageLineOfTheProgram, APortLostUnderAPromptIsShownOnceThePromptEnds) {
  Rig rig;
  radiosim::RadioModel radio;
  rig.port.radio = [&](const std::string& w) { return radio.feed(w); };
  rig.waiter.stopAt = 1000;
  rig.runUntilIdle();
  const std::string lost = "Radio port lost: waiting for it on /dev/fake";
  rig.console.type("f");
  rig.waiter.stopAt = 1100;
  rig.runStep([&] { rig.program.loop(); });
  const std::string prompt = rig.text(15, 2, 10);
  ASSERT_NE(prompt, std::string(10, ' ')) << "the frequency prompt is up";
  rig.port.failReopen = true;
  rig.port.hangUp = true;
  rig.waiter.stopAt = 1300;
  rig.runStep([&] { rig.program.loop(); });
  ASSERT_TRUE(rig.program.link.portLost());
  EXPECT_EQ(rig.text(15, 2, 10), prompt) << "the prompt keeps its line";
  rig.console.type(kEscKey);
  rig.waiter.stopAt = 1400;
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_EQ(rig.text(15, 2, int(lost.size())), lost);
  EXPECT_EQ(rig.fg(15, 2), 4);
  rig.port.failReopen = false;
  rig.waiter.stopAt = 1400 + Link::kReopenPeriodMs + 500;
  rig.runStep([&] { rig.program.loop(); });
  EXPECT_FALSE(rig.program.link.portLost());
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' ')) << "back: the line is clear";
}

}  // namespace
}  // namespace pelta::testing
