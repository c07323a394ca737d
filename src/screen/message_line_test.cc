/*
 * Drives a MessageLine through short lists of steps and compares the start of its row after each
 * one. apply() also plays the part of a mode: it flips the flag that the line asks for through its
 * callback, and draws on the row itself. The line remembers what it last drew, so the steps of a
 * case build on one another, and each case starts with a new fixture.
 */
#include "screen/message_line.h"

#include <gtest/gtest.h>

#include "screen/layout.h"
#include "support/fakes.h"

namespace pelta {
namespace {

using W = MessageWriter;
using testing::FakeConsole;
using testing::VirtualClock;

/// One step: a writer sets (or, with "", clears) its entry, or a mode takes or gives back the
/// row; then what the row shows.
struct Step {
  enum Kind { kSet, kCover, kUncover, kScreenCleared } kind;
  W writer;
  const char* text;
  const char* row;  ///< the start of the message line after the step
};

// The line keeps references to `ui` and `settings.colorD`, and its callback keeps `this`: the
// members are declared in the order they need each other, and a fixture must stay where it was
// made.
struct Fixture {
  VirtualClock clock;
  FakeConsole console{clock};
  Settings settings;
  ScreenBuffer screen;
  Ui ui{settings, screen, console};
  bool covered = false;
  MessageLine line{ui, settings.colorD, [this] { return covered; }};

  void apply(const Step& s) {
    switch (s.kind) {
      case Step::kSet:
        line.set(s.writer, s.text);
        break;
      case Step::kCover:
        covered = true;
        ui.showMessage(s.text);  // the mode's own text
        line.refresh();
        break;
      case Step::kScreenCleared:
        screen.clear();
        line.screenCleared();
        break;
      case Step::kUncover:
        // The flag falls and the row is blanked before refresh(): with the flag still up nothing
        // would be drawn, and blanking afterwards would wipe the entry just put back.
        covered = false;
        ui.clearMessageLine();  // a mode gives the line back empty
        line.refresh();
        break;
    }
  }
  std::string row(std::size_t len) const {
    return screen.textAt(layout::kMessageLine.row, layout::kMessageLine.col, int(len));
  }
};

TEST(MessageLine, ShowsTheSetEntryOfTheHighestPriority) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Where a shorter text replaces a longer one, the expected row is padded so that leftovers show:
  // "no server" and 10 blanks cover the 19 cells of "Radio not answering".
  const Case cases[] = {
      {"a lower entry waits under a higher one and comes back when it clears",
       {{Step::kSet, W::kNote, "Attached to pelta", "Attached to pelta"},
        {Step::kSet, W::kNotAnswering, "Radio not answering", "Radio not answering"},
        {Step::kSet, W::kNote, "no server", "Radio not answering"},
        {Step::kSet, W::kNotAnswering, "", "no server          "}}},
      {"the port lost stands over the countdown, which goes on meanwhile",
       {{Step::kSet, W::kTransmitLimit, "Transmit limit in 9 s", "Transmit limit in 9 s"},
        {Step::kSet, W::kPortLost, "Radio port lost", "Radio port lost      "},
        {Step::kSet, W::kTransmitLimit, "Transmit limit in 8 s", "Radio port lost      "},
        {Step::kSet, W::kPortLost, "", "Transmit limit in 8 s"},
        {Step::kSet, W::kTransmitLimit, "", "                     "}}},
      {"a word set under a mode is drawn once the mode gives the row back",
       {{Step::kCover, W::kNote, "Frequency: ", "Frequency: "},
        {Step::kSet, W::kPortLost, "Radio port lost", "Frequency: "},
        {Step::kUncover, W::kNote, "", "Radio port lost"}}},
      {"a word cleared under a mode leaves the row as the mode gives it back",
       {{Step::kSet, W::kNotAnswering, "Radio not answering", "Radio not answering"},
        {Step::kCover, W::kNote, "Bad command: FN1;", "Bad command: FN1;  "},
        {Step::kSet, W::kNotAnswering, "", "Bad command: FN1;  "},
        {Step::kUncover, W::kNote, "", "                   "}}},
      {"a cleared screen has the entry on top drawn again",
       {{Step::kSet, W::kNote, "Attached to pelta", "Attached to pelta"},
        {Step::kScreenCleared, W::kNote, "", "Attached to pelta"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const Step& s : c.steps) {
      f.apply(s);
      const std::string want = s.row;
      EXPECT_EQ(f.row(want.size()), want) << "after " << s.text;
    }
  }
}

TEST(MessageLine, DrawsInItsColourAndPutsTheCursorAndColourBack) {
  Fixture f;
  // Changed after the line was built: it holds a reference to the colour, so the new value counts
  // when it draws.
  f.settings.colorD.value = 12;
  f.screen.moveTo(7, 27);
  f.screen.setForeground(3);
  f.line.set(W::kWaiting, std::string(90, 'x'));
  // Reading 79 cells shows the cut: 78 hold an x and the next is blank, though 90 were set.
  EXPECT_EQ(f.row(79), std::string(78, 'x') + " ") << "cut to the line's 78 cells";
  EXPECT_EQ(f.screen.at(layout::kMessageLine.row, layout::kMessageLine.col).fg, 12);
  EXPECT_EQ(f.screen.row(), 7);
  EXPECT_EQ(f.screen.col(), 27);
  EXPECT_EQ(f.screen.foreground(), 3);
  // The entry itself is cut, not just what is drawn.
  EXPECT_EQ(f.line.shown(), std::string(78, 'x'));
}

}  // namespace
}  // namespace pelta
