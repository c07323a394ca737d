/*
 * Checks the switch commands, the digit conversion and the two-question frequency entry against a
 * simulated panel. Typed keys go through the rig's console into a mode stack, and the request
 * handed to submit is captured as text instead of being queued. Status reports delivered through
 * the rig's port set which VFO or memory channel is selected, which decides what an unnamed VFO
 * answer means. Screen text, colours and beeps are then read back from the rig.
 */
#include "commands/commands.h"

#include <gtest/gtest.h>

#include "commands/frequency_entry.h"
#include "core/text.h"
#include "support/panel_rig.h"
#include "support/reports.h"

namespace pelta::testing {
namespace {

TEST(NormaliseDigits, TypedTextBecomesElevenHertzDigits) {
  struct Case {
    const char* typed;
    const char* digits;
  } cases[] = {
      // Without a point, two megahertz digits come first.
      {"14250", "00014250000"},
      {"07040", "00007040000"},
      {"7040", "00070400000"},
      {"7", "00007000000"},
      {"14", "00014000000"},
      {"123456789", "00012345678"},
      {"", "00000000000"},
      {"abc", "00000000000"},
      {"-7", "00007000000"},
      {"12345678", "00012345678"},
      {"99999999999999", "00099999999"},
      // With a point, whole megahertz before it and the fraction after it.
      {"14.250", "00014250000"},
      {"07.040", "00007040000"},
      {"7.074", "00007074000"},
      {"3.5", "00003500000"},
      {"03.5", "00003500000"},
      {"28.4951", "00028495100"},
      {"144.2", "00144200000"},
      {"430.0125", "00430012500"},
      {".5", "00000500000"},
      {"7.", "00007000000"},
      {"7.0.7", "00007070000"},   // a second point is not a digit
      {"1234.5", "00012345000"},  // four megahertz digits: the rule without a point
      // A decimal comma is a decimal point.
      {"7,074", "00007074000"},
      {"14,250.5", "00014250500"},  // only the first of them
  };
  for (const Case& c : cases) EXPECT_EQ(Commands::normaliseDigits(c.typed), c.digits) << c.typed;
}

class CommandsTest : public ::testing::Test {
 protected:
  /// Puts the radio's state, as a status report gives it, into the status.
  void reportFunction(char function) {
    // The function character is '0' for VFO A, '1' for VFO B and '2' for a memory channel; the
    // other fields keep the defaults of the report.
    Report r;
    r.function = function;
    rig.port.deliver(r.text());
    rig.pump.wait(rig.clock.now());
    // The report has to pass through the port and the link before the status can take it, so the
    // delivery and the wait come first.
    rig.status.takeReport(rig.link.takeReport());
  }
  /// Opens a fresh frequency entry and hands it the keys typed so far and then `typed`; the
  /// command it gives ("" none).
  std::string entry(const std::string& typed,
                    const cat::ModelFacts& model = cat::modelFacts(Model::kTs440)) {
    // A new stack for each call means an unfinished entry from an earlier call cannot receive
    // these keys.
    ModeStack modes;
    std::string sent;
    // Cleared so that a notice seen afterwards belongs to this entry and not to the one before.
    notice.reset();
    modes.open(std::make_unique<FrequencyEntry>(
        rig.settings, rig.ui, rig.status, model, [&](RadioRequest r) { sent = r.query.command; },
        [&](std::string text) {
          notice = std::move(text);
          // The colour is sampled inside the callback because a notice is drawn in whatever colour
          // is current when it is called.
          noticeColour = rig.screen.foreground();
        }));
    rig.console.typeText(typed);
    rig.console.collectInput();
    // Stops at the first empty key, which means the console has no more input to give.
    for (std::string key; !(key = rig.console.takeKey()).empty();) modes.key(key);
    // An empty stack means that the entry has ended, whether it sent, was cancelled or was
    // refused; the fixed text tells a pending question apart from an empty command.
    return modes.empty() ? sent : "(still asking)";
  }

  PanelRig rig;
  // Refers into the rig, so the rig has to be declared, and thereby constructed, before it.
  Commands& commands = rig.commands;
  std::optional<std::string> notice;  ///< what the last entry gave as a notice
  int noticeColour = -1;
};

// No report arrives between the toggles, so the second can give the opposite command only if the
// first already changed the program's copy.
TEST_F(CommandsTest, TogglesChooseFromTheProgramsCopyAndUpdateItFirst) {
  EXPECT_EQ(commands.scanToggle().query.command, "SC1;");
  EXPECT_TRUE(rig.status.current().scanOn);
  EXPECT_EQ(commands.scanToggle().query.command, "SC0;");
  EXPECT_EQ(commands.splitToggle().query.command, "SP1;");
  EXPECT_EQ(commands.splitToggle().query.command, "SP0;");
  EXPECT_FALSE(rig.status.current().splitOn);
}

TEST_F(CommandsTest, LockAndTunerIndicatorsFollowTheSend) {
  const Reply sent;
  RadioRequest lock = commands.lock(true);
  EXPECT_EQ(lock.query.command, "LK1;");
  // Building the request must leave the indicator blank; it appears only once the done callback
  // has run.
  EXPECT_EQ(rig.text(8, 45, 4), "    ");
  lock.done(sent);
  EXPECT_EQ(rig.text(8, 45, 4), "LOCK");
  EXPECT_EQ(rig.fg(8, 45), 4);
  // The lock callback writes in colour 4 and then puts colour 14 back, so later writes do not
  // inherit the lock colour.
  EXPECT_EQ(rig.screen.foreground(), 14);
  RadioRequest unlock = commands.lock(false);
  EXPECT_EQ(unlock.query.command, "LK0;");
  unlock.done(sent);
  EXPECT_EQ(rig.text(8, 45, 4), "    ");
  RadioRequest tuner = commands.tunerToggle();
  EXPECT_EQ(tuner.query.command, "AT1;");
  tuner.done(sent);
  EXPECT_EQ(rig.text(8, 50, 5), "TUNER");
  EXPECT_EQ(rig.fg(8, 50), 14);
  tuner = commands.tunerToggle();
  EXPECT_EQ(tuner.query.command, "AT0;");
  tuner.done(sent);
  EXPECT_EQ(rig.text(8, 50, 5), "     ");
}

// The function column matters only when the answer names no VFO: an empty answer follows the
// selected one, and so does AB, which is not a single letter.
TEST_F(CommandsTest, FrequencyEntrySendsTheChosenVfo) {
  struct Case {
    const char* freq;
    const char* answer;
    char function;
    const char* sent;
  } cases[] = {
      {"14.250", "a", '2', "FA00014250000;IF;"},  {"14.250", "B", '0', "FB00014250000;IF;"},
      {"14.250", "", '1', "FB00014250000;IF;"},   {"14.250", "", '0', "FA00014250000;IF;"},
      {"7", "AB", '0', "FA00007000000;IF;"},      {"7.074", "", '0', "FA00007074000;IF;"},
      {"28.4951", "b", '2', "FB00028495100;IF;"},
  };
  for (const Case& c : cases) {
    reportFunction(c.function);
    EXPECT_EQ(entry(std::string(c.freq) + "\r" + c.answer + "\r"), c.sent)
        << c.freq << " / " << c.answer;
  }
}

// Both ends of the range are accepted: 30 gives 30000000 Hz and is sent, while 30.00001 gives
// 30000010 Hz and is refused. The accepted rows need a second Enter, which answers the VFO
// question with the selected VFO A.
TEST_F(CommandsTest, AFrequencyTheRadioCannotTakeSendsNothing) {
  reportFunction('0');
  const cat::ModelFacts& hf = cat::modelFacts(Model::kTs440);
  const cat::ModelFacts& vhf = cat::modelFacts(Model::kTs711);
  struct Case {
    const char* typed;
    const cat::ModelFacts& model;
    const char* sent;
    const char* notice;  ///< "" none
  } cases[] = {
      {"abc\r", hf, "", "No frequency in 'abc': nothing sent"},
      {"\r", hf, "", ""},  // an empty line is let go, as ESC is
      {"-.\r", hf, "", "No frequency in '-.': nothing sent"},
      {"31.5\r", hf, "", "31.500 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"0.05\r", hf, "", "0.050 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"30.00001\r", hf, "", "30.00001 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"144.2\r", hf, "", "144.200 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"7,074\r", vhf, "", "7.074 MHz is outside the TS-711's 144-148 MHz"},
      {"30\r\r", hf, "FA00030000000;IF;", ""},
      {"0.1\r\r", hf, "FA00000100000;IF;", ""},
      {"7,074\r\r", hf, "FA00007074000;IF;", ""},
      {"145.5\r\r", vhf, "FA00145500000;IF;", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entry(c.typed, c.model), c.sent) << c.typed;
    EXPECT_EQ(notice.value_or(""), c.notice) << c.typed;
    if (notice) {
      EXPECT_EQ(noticeColour, 4) << c.typed;  // colorD
    }
    // The notice callback here only records its text, so the message line must be blank after
    // every row, sent or refused.
    EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' ')) << c.typed;
  }
  // Even the accepted commands stay off the port, because the entry hands them to submit and does
  // no writing itself.
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST_F(CommandsTest, EscapeAtEitherPromptCancelsTheEntry) {
  // Escape is tried with a partly typed frequency, at the VFO question, and on an untouched first
  // line.
  for (const char* typed : {"14.2\x1b", "14.250\r\x1b", "\x1b"}) {
    rig.console.beeps = 0;
    EXPECT_EQ(entry(typed), "") << typed;
    EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' ')) << typed;
    EXPECT_FALSE(rig.screen.cursorVisible()) << typed;
  }
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST_F(CommandsTest, OnAMemoryChannelOnlyAVfoLetterGoesOut) {
  reportFunction('2');
  EXPECT_EQ(entry("14.250\rA;TX\r\rx\r"), "(still asking)");
  EXPECT_EQ(rig.text(15, 2, 14), "VFO (A or B): ");
  // One beep for each refused answer: the text with a command behind the A, the empty line, and
  // the x. None of them may fall back to a VFO, since a memory channel is selected.
  EXPECT_EQ(rig.console.beeps, 3);
  EXPECT_EQ(entry("14.250\rb\r"), "FB00014250000;IF;");  // a fresh entry, answered with a letter
}

TEST_F(CommandsTest, LineInputEchoesEditsAndStaysOnTheMessageLine) {
  reportFunction('0');
  // These keys wait in the console until the entry reads them: the backspace removes the x,
  // leaving 14.2, and the 50 typed later completes 14.250.
  rig.console.typeText("14x\x08.2");
  rig.console.type(extendedKey(72));  // ignored in a line
  rig.ui.showHelp();
  EXPECT_EQ(entry("50\r\r"), "FA00014250000;IF;");
  EXPECT_EQ(rig.text(17, 34, 16), std::string(16, ' '));  // the help area is cleared
  EXPECT_EQ(rig.text(15, 2, 78), std::string(78, ' '));
  // A long line stops at column 79.
  EXPECT_EQ(entry(std::string(100, '1')), "(still asking)");
  // The prompt takes 11 columns from column 2, so input starts at 13, and 67 of the 100 digits fit
  // up to column 79.
  EXPECT_EQ(rig.text(15, 13, 67), std::string(67, '1'));
  EXPECT_EQ(rig.fg(15, 13), 2);
}

}  // namespace
}  // namespace pelta::testing
