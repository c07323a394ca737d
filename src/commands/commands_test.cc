#include "commands/commands.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

TEST(NormaliseDigits, TypedTextBecomesElevenHertzDigits) {
  struct Case {
    const char* typed;
    const char* digits;
  } cases[] = {
      {"14250", "00014250000"},     {"14.250", "00014250000"},   {"07040", "00007040000"},
      {"7040", "00070400000"},      {"7", "00007000000"},        {"14", "00014000000"},
      {"3.5", "00035000000"},       {"03.5", "00003500000"},     {"28.4951", "00028495100"},
      {"123456789", "00012345678"}, {"", "00000000000"},         {"abc", "00000000000"},
      {"-7", "00007000000"},        {"12345678", "00012345678"}, {"99999999999999", "00099999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(Commands::normaliseDigits(c.typed), c.digits) << c.typed;
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.program.link.openPort();
    rig.port.radio = [](const std::string& w) {
      return w.find("IF;") != std::string::npos ? std::string("IF;") : std::string();
    };
  }
  std::string lastWrite() const { return rig.port.writes.back(); }

  Rig rig;
  Commands& commands = rig.program.commands;
  RadioStatus& s = rig.st.status;
};

TEST_F(CommandsTest, TogglesChooseFromTheProgramsCopyAndUpdateItFirst) {
  struct Case {
    std::string before;
    std::string sent, after;
  } cases[] = {
      {"1", "SC0;\r", "0"}, {"0", "SC1;\r", "1"}, {"", "SC1;\r", "1"}, {"Y", "SC1;\r", "1"}};
  for (const Case& c : cases) {
    s.scanOn = c.before;
    commands.scanToggle();
    EXPECT_EQ(lastWrite(), c.sent) << c.before;
    EXPECT_EQ(s.scanOn, c.after) << c.before;
    s.splitOn = c.before;
    commands.splitToggle();
    EXPECT_EQ(lastWrite(), "SP" + c.sent.substr(2)) << c.before;
    EXPECT_EQ(s.splitOn, c.after) << c.before;
  }
}

TEST_F(CommandsTest, LockAndTunerIndicators) {
  commands.lockCommand();
  EXPECT_EQ(lastWrite(), "LK1;\r");
  EXPECT_EQ(rig.text(8, 45, 4), "LOCK");
  EXPECT_EQ(rig.fg(8, 45), 4);
  EXPECT_EQ(rig.screen.foreground(), 14);
  commands.unlockCommand();
  EXPECT_EQ(lastWrite(), "LK0;\r");
  EXPECT_EQ(rig.text(8, 45, 4), "    ");
  commands.tunerToggle();
  EXPECT_EQ(lastWrite(), "AT1;\r");
  EXPECT_EQ(rig.text(8, 50, 5), "TUNER");
  EXPECT_EQ(rig.fg(8, 50), 14);
  commands.tunerToggle();
  EXPECT_EQ(lastWrite(), "AT0;\r");
  EXPECT_EQ(rig.text(8, 50, 5), "     ");
}

TEST_F(CommandsTest, ReportingCommandsWaitForTheStatusReport) {
  rig.port.radio = [](const std::string&) { return std::string(); };
  rig.port.deliver("IF;", 700);
  commands.ritOnCommand();
  EXPECT_EQ(lastWrite(), "RT1;IF;\r");
  EXPECT_EQ(rig.clock.now(), 700);
}

TEST_F(CommandsTest, FrequencyEntrySendsTheChosenVfo) {
  struct Case {
    const char* freq;
    const char* answer;
    const char* vfoSelect;
    const char* sent;
  } cases[] = {
      {"14.250", "a", "2", "FA00014250000;IF;\r"}, {"14.250", "B", "0", "FB00014250000;IF;\r"},
      {"14.250", "", "1", "FB00014250000;IF;\r"},  {"14.250", "", "0", "FA00014250000;IF;\r"},
      {"", "", "1", "FB00000000000;IF;\r"},        {"7", "AB", "0", "FA00007000000;IF;\r"},
  };
  for (const Case& c : cases) {
    s.vfoSelect = c.vfoSelect;
    rig.console.typeText(std::string(c.freq) + "\r" + c.answer + "\r");
    commands.frequencyEntry();
    EXPECT_EQ(lastWrite(), c.sent) << c.freq << " / " << c.answer;
  }
}

TEST_F(CommandsTest, OnAMemoryChannelOnlyAVfoLetterGoesOut) {
  s.vfoSelect = "2";
  rig.st.helpPage = "1";
  rig.console.typeText("14.250\rA;TX\r\rx\r");
  EXPECT_FALSE(rig.runStep([&] { commands.frequencyEntry(); }));
  EXPECT_TRUE(rig.port.writes.empty());  // still asking
  EXPECT_EQ(rig.text(15, 2, 14), "VFO (A or B): ");
  EXPECT_EQ(rig.console.beeps, 3);
  rig.console.typeText("14.250\rb\r");
  commands.frequencyEntry();  // a fresh entry, answered with a letter
  EXPECT_EQ(rig.port.writes, std::vector<std::string>{"FB00014250000;IF;\r"});
}

TEST_F(CommandsTest, LineInputEchoesEditsAndStaysOnTheMessageLine) {
  s.vfoSelect = "0";
  rig.console.typeText("14x\x08.2");
  rig.console.type(extendedKey(72));  // ignored in a line
  rig.console.typeText("50\r\r");
  rig.st.helpPage = "1";
  commands.frequencyEntry();
  EXPECT_EQ(lastWrite(), "FA00014250000;IF;\r");
  EXPECT_EQ(rig.st.freqInput, "14.250");
  EXPECT_EQ(rig.st.helpPage, "0");
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  // A long line stops at column 79.
  rig.console.typeText(std::string(100, '1'));
  EXPECT_FALSE(rig.runStep([&] { commands.frequencyEntry(); }));
  EXPECT_EQ(rig.text(15, 13, 67), std::string(67, '1'));
  EXPECT_EQ(rig.fg(15, 13), 2);
}

}  // namespace
}  // namespace pelta::testing
