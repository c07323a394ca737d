#include "status/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "radiosim/radio_model.h"
#include "status/band_plan.h"
#include "status/panel_text.h"
#include "status/status_decoding.h"
#include "support/panel_rig.h"
#include "support/reports.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

/// A radio that answers the three follow-up queries with fixed replies.
class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.port.radio = [this](const std::string& w) {
      sent.push_back(w);
      if (w == "FA;\r") return fa;
      if (w == "FB;\r") return fb;
      if (w.rfind("MR", 0) == 0) return mr;
      return std::string();
    };
  }
  /// A status pass on `report`, as the main loop runs it when the report has come.
  void pass(const std::string& report) {
    rig.port.deliver(report);
    rig.pump.wait(rig.clock.now());
    rig.runStep([&] {
      do {
        while (rig.poller.run(rig.clock.now())) {
        }
        if (rig.poller.inPass()) rig.pump.wait();
      } while (rig.poller.inPass());
    });
  }
  const RadioStatus& s() const { return rig.status.current(); }

  PanelRig rig;
  std::vector<std::string> sent;
  std::string fa = vfoReply('A', "00014025000");
  std::string fb = vfoReply('B', "00007040000");
  std::string mr = memoryReply("05", "00021300000", '1');
};

TEST_F(StatusTest, DecodesAReportAndSendsTheFollowUpQueriesInOrder) {
  Report r;
  r.rit = '1';
  r.mode = '3';
  pass(r.text());
  EXPECT_EQ(s().frequency, 14025000);
  EXPECT_EQ(kilohertz(s().frequency), 14025);
  EXPECT_EQ(s().offset, 120);
  EXPECT_TRUE(s().ritOn);
  EXPECT_FALSE(s().xitOn);
  EXPECT_EQ(s().memoryChannel, 5);
  EXPECT_FALSE(s().transmitting);
  EXPECT_EQ(s().mode, Mode::kCw);
  EXPECT_EQ(s().vfoAMode, Mode::kCw);
  EXPECT_EQ(s().vfoBMode, std::nullopt);
  EXPECT_EQ(s().vfoA, 14025000);
  EXPECT_EQ(s().vfoB, 7040000);
  EXPECT_EQ(s().memoryFrequency, 21300000);
  EXPECT_EQ(s().memoryMode, Mode::kLsb);
  EXPECT_EQ(sent, (std::vector<std::string>{"FA;\r", "FB;\r", "MR0005;\r"}));
  EXPECT_FALSE(rig.link.reportWaiting());  // so the main loop starts no second pass
  // What the panel shows of it.
  EXPECT_EQ(rig.text(7, 27, 9), "14.025.00");
  EXPECT_EQ(rig.text(7, 38, 5), "+0.12");
  EXPECT_EQ(rig.text(8, 27, 3), "CW ");
  EXPECT_EQ(rig.text(11, 14, 9), "14.025.00");
  EXPECT_EQ(rig.text(11, 26, 3), "CW ");
  EXPECT_EQ(rig.text(12, 14, 9), "07.040.00");
  EXPECT_EQ(rig.text(13, 3, 20), "MEMORY05   21.300.00");
  EXPECT_EQ(rig.text(13, 26, 3), "LSB");
  EXPECT_EQ(rig.text(12, 40, 18), "20 Mtr GENERAL CW ");
}

TEST_F(StatusTest, ARowAModeOwnsIsLeftAloneAndShownAgainOnceFree) {
  Status& status = rig.status;
  const std::string blank(80, ' ');
  status.drawPanel();  // before the first report there is nothing to show
  EXPECT_EQ(rig.text(7, 1, 80), blank);
  Report r;
  pass(r.text());
  // A mode takes rows 6, 7 and 12 and writes on them; the radio then moves.
  status.setRowFilter([](int row) { return row != 6 && row != 7 && row != 12; });
  for (int row : {6, 7, 12}) {
    rig.screen.moveTo(row, 1);
    rig.screen.write(std::string(80, 'x'));
  }
  r.hz = "00007040000";
  r.mode = '1';
  fa = vfoReply('A', "00007040000");
  fb = vfoReply('B', "00003700000");
  pass(r.text());
  for (int row : {6, 7, 12}) EXPECT_EQ(rig.text(row, 1, 80), std::string(80, 'x')) << row;
  EXPECT_EQ(rig.text(8, 27, 3), "LSB");  // the rows it does not own are drawn
  EXPECT_EQ(rig.text(11, 14, 9), "07.040.00");
  EXPECT_EQ(rig.screen.foreground(), 2);  // colorI left current, as after any pass
  // The mode is gone and has put its rows back as it found them (blank); a draw shows the
  // values of now, and no cell of what the mode wrote is left inside a field.
  status.setRowFilter({});
  for (int row : {6, 7, 12}) {
    rig.screen.moveTo(row, 1);
    rig.screen.write(blank);
  }
  rig.screen.moveTo(7, 27);
  rig.screen.write("xxxxxxxxxx");
  status.drawPanel();
  EXPECT_EQ(rig.text(6, 27, 7), "RECEIVE");
  EXPECT_EQ(rig.text(7, 27, 10), "07.040.00 ");
  EXPECT_EQ(rig.text(12, 3, 20), "VFO B      03.700.00");
  EXPECT_EQ(rig.text(12, 40, 18), "40 Mtr GENERAL CW ");
}

TEST_F(StatusTest, APartIsWrittenAgainOnceSomethingElseWroteOnItsRowOrItsValuesChangedUnseen) {
  Status& status = rig.status;
  Ui& ui = rig.ui;
  Report r;
  pass(r.text());
  ui.drawLegend();
  const std::string legend = rig.text(25, 1, 80);
  std::vector<std::string> shown;
  for (int row = 6; row <= 13; ++row) shown.push_back(rig.text(row, 1, 80));
  // Nothing changed: a draw writes no cell.
  std::vector<std::uint32_t> changes;
  for (int row = 1; row <= 25; ++row) changes.push_back(rig.screen.rowChanges(row));
  status.drawBandLabel();
  status.drawStatusBox();  // leaves colorI, as the pass did
  ui.drawLegend();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rig.screen.rowChanges(row), changes[row - 1]) << row;
  }
  // Something else writes over the panel and the legend, with no mode to own the rows: the
  // next draw mends every part of them.
  for (int row : {6, 7, 8, 11, 12, 13, 25}) {
    rig.screen.moveTo(row, 20);
    rig.screen.write(std::string(40, 'x'));
  }
  status.drawBandLabel();
  status.drawStatusBox();  // leaves colorI, as the pass did
  ui.drawLegend();
  EXPECT_EQ(rig.text(25, 1, 80), legend);
  struct Field {
    int row, col, len;
  };
  const Field fields[] = {{6, 27, 7},  {6, 36, 8},  {6, 46, 8},   {7, 27, 9},  {7, 38, 5},
                          {7, 45, 3},  {8, 27, 3},  {8, 33, 5},   {8, 40, 4},  {11, 14, 9},
                          {11, 26, 3}, {12, 14, 9}, {12, 40, 18}, {13, 14, 9}, {13, 26, 3}};
  for (const Field& f : fields) {
    EXPECT_EQ(rig.text(f.row, f.col, f.len), shown[f.row - 6].substr(f.col - 1, f.len))
        << f.row << "," << f.col;
  }
  // A mode owns row 11 and writes nothing on it while VFO A moves; once the row is free again
  // the next draw shows the new frequency, though nothing else wrote there.
  status.setRowFilter([](int row) { return row != 11; });
  fa = vfoReply('A', "00007040000");
  r.hz = "00007040000";
  r.function = '1';  // VFO B selected, so that the report leaves VFO A's row to its reply
  pass(r.text());
  EXPECT_EQ(rig.text(11, 14, 9), shown[11 - 6].substr(13, 9));
  status.setRowFilter({});
  status.drawStatusBox();
  EXPECT_EQ(rig.text(11, 14, 9), "07.040.00");
}

TEST_F(StatusTest, EachRowOfTheBoxFollowsItsOwnValuesAcrossReports) {
  // Drawn pass after pass, the panel must show what a whole draw of the same status shows: a
  // part left as it was while its values changed would differ.
  auto cells = [&] {
    std::vector<Cell> out;
    for (int row : {6, 7, 8, 11, 12, 13}) {
      for (int col = 1; col <= ScreenBuffer::kCols; ++col) out.push_back(rig.screen.at(row, col));
    }
    return out;
  };
  Report r;
  pass(r.text());
  const std::function<void(Report&)> steps[] = {
      [](Report& x) { x.tx = '1'; },           [](Report& x) { x.rit = '1'; },
      [](Report& x) { x.offset = "-0990"; },   [](Report& x) { x.xit = '1'; },
      [](Report& x) { x.mode = '3'; },         [](Report& x) { x.split = '1'; },
      [](Report& x) { x.scan = '1'; },         [](Report& x) { x.function = '1'; },
      [](Report& x) { x.hz = "00007040000"; }, [](Report& x) { x = Report{}; },
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i](r);
    pass(r.text());
    const std::vector<Cell> drawn = cells();
    const int fg = rig.screen.foreground();
    rig.status.drawPanel();
    EXPECT_TRUE(drawn == cells()) << "step " << i << ": " << r.text();
    EXPECT_EQ(fg, rig.screen.foreground()) << "step " << i;
  }
}

TEST(PanelText, TheClockShowsHoursMinutesAndSecondsInTwoDigitsEach) {
  struct Case {
    TimeOfDay time;
    const char* text;
  } cases[] = {{{0, 0, 0}, "00:00:00"},
               {{9, 5, 7}, "09:05:07"},
               {{12, 34, 56}, "12:34:56"},
               {{23, 59, 59}, "23:59:59"}};
  for (const Case& c : cases) EXPECT_EQ(clockText(c.time), c.text) << c.text;
}

TEST_F(StatusTest, TheClockMovesWithTheSecond) {
  pass(Report{}.text());
  rig.clock.set(5999);  // noon on the virtual clock, then 5.999 s
  rig.status.drawStatusBox();
  EXPECT_EQ(rig.text(6, 46, 8), "12:00:05");
  rig.clock.set(6000);
  rig.status.drawStatusBox();
  EXPECT_EQ(rig.text(6, 46, 8), "12:00:06");
  // Something else wrote over it within the same second: the next draw mends it.
  rig.screen.moveTo(6, 46);
  rig.screen.write("xxxxxxxx");
  rig.status.drawStatusBox();
  EXPECT_EQ(rig.text(6, 46, 8), "12:00:06");
}

TEST_F(StatusTest, EachPassAsksForTheChannelItsReportNames) {
  Report r;
  for (const char* channel : {"05", "07", "07", "99", "05"}) {
    r.channel = channel;
    sent.clear();
    pass(r.text());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), std::string("MR00") + channel + ";\r");
    EXPECT_EQ(s().memoryChannel, std::stoi(channel));
  }
}

TEST(PanelText, TextsMadeFromTheTypedStatus) {
  EXPECT_EQ(frequencyText(14025000), "14.025.00");
  EXPECT_EQ(frequencyText(7040010), "07.040.01");
  EXPECT_EQ(frequencyText(144200000), "144.200.00");
  EXPECT_EQ(frequencyText(1440200009), "440.200.00");  // the GHz digit is not shown
  EXPECT_EQ(frequencyText(0), "00.000.00");
  EXPECT_EQ(frequencyText(100'000'000), "100.000.00");  // zeros inside every field
  EXPECT_EQ(frequencyText(29'999'990), "29.999.99");
  EXPECT_EQ(offsetText(120), "+0.12");
  EXPECT_EQ(offsetText(-10), "-0.01");
  EXPECT_EQ(offsetText(-1270), "-1.27");
  EXPECT_EQ(offsetText(9990), "+9.99");
  EXPECT_EQ(offsetText(0), "+0.00");
  EXPECT_EQ(channelText(5), "05");
  EXPECT_EQ(channelText(99), "99");
  EXPECT_EQ(channelText(0), "00");
  struct Case {
    Mode mode;
    const char* name;
  } cases[] = {{Mode::kLsb, "LSB"}, {Mode::kUsb, "USB"}, {Mode::kCw, "CW "},  {Mode::kFm, "FM "},
               {Mode::kAm, "AM "},  {Mode::kFsk, "FSK"}, {Mode::kCwn, "CWN"}, {Mode::kNone, "???"}};
  for (const Case& c : cases) EXPECT_EQ(modeName(c.mode), c.name) << c.name;
}

TEST(StatusDecoding, ModeDigitsOutsideTheTableAndOtherFunctions) {
  struct Case {
    char mode, function;
    Mode decoded;
    Function selected;
  } cases[] = {{'0', '0', Mode::kNone, Function::kVfoA},
               {'8', '1', Mode::kNone, Function::kVfoB},
               {'9', '2', Mode::kNone, Function::kMemory},
               {'7', '3', Mode::kCwn, Function::kOther},
               {'1', '9', Mode::kLsb, Function::kOther}};
  // The mode digits lie on both sides of the range 1 to 7, and the function digits show that 3 and
  // 9 both end as kOther. A fresh RadioStatus for each case keeps a field that decoding missed
  // from passing on the value of the case before.
  for (const Case& c : cases) {
    Report r;
    r.mode = c.mode;
    r.function = c.function;
    RadioStatus s;
    decodeReport(r.text(), s);
    EXPECT_EQ(s.mode, c.decoded) << c.mode;
    EXPECT_EQ(s.function, c.selected) << c.function;
  }
}

TEST_F(StatusTest, VfoModesFollowOnlyTheSelectedVfo) {
  Report r;
  r.function = '1';
  r.mode = '1';
  pass(r.text());
  EXPECT_EQ(s().vfoBMode, Mode::kLsb);
  EXPECT_EQ(s().vfoAMode, std::nullopt);
  EXPECT_EQ(rig.text(11, 26, 3), "   ");  // a mode not seen yet writes nothing
  // With memory selected, the new mode reaches `mode` alone; VFO B still holds LSB from the first
  // report.
  r.function = '2';
  r.mode = '4';
  pass(r.text());
  EXPECT_EQ(s().vfoBMode, Mode::kLsb);
  EXPECT_EQ(s().vfoAMode, std::nullopt);
  EXPECT_EQ(s().mode, Mode::kFm);
}

TEST_F(StatusTest, FrequenciesOfOneHundredMegahertzAndMoreKeepTheirHundredsDigit) {
  Report r;
  r.hz = "00144200000";
  fa = vfoReply('A', "00144200000");
  mr = memoryReply("05", "00430100000", '4');
  pass(r.text());
  EXPECT_EQ(kilohertz(s().frequency), 144200);
  EXPECT_EQ(rig.text(7, 27, 10), "144.200.00");
  EXPECT_EQ(rig.text(11, 14, 10), "144.200.00");
  EXPECT_EQ(rig.text(13, 14, 10), "430.100.00");
  // 144200 kHz has no row in the band plan, so the label field is filled with blanks.
  EXPECT_EQ(rig.text(12, 40, 18), std::string(18, ' '));
  // Back below 100 MHz: nine characters, and no stale digit after them.
  r.hz = "00014025000";
  // Both sources have to move: row 7 takes its frequency from the report, row 11 from the FA
  // reply.
  fa = vfoReply('A', "00014025000");
  pass(r.text());
  EXPECT_EQ(rig.text(7, 27, 10), "14.025.00 ");
  EXPECT_EQ(rig.text(11, 14, 10), "14.025.00 ");
}

TEST_F(StatusTest, PanelItemsStandAtTheirPlacesInTheirColours) {
  struct Case {
    char tx, rit, xit, split, scan, function;
  } cases[] = {{'0', '0', '0', '0', '0', '0'},
               {'1', '1', '0', '1', '0', '1'},
               {'0', '0', '1', '0', '1', '2'},
               {'1', '1', '1', '1', '1', '0'}};
  for (const Case& k : cases) {
    Rig r;
    // No transmit limit: running until idle would otherwise run a transmission to its end.
    r.parameterFile = "COM=/dev/fake\r\nCOLORC=8\r\nTXLIMIT=0\r\n";
    radiosim::RadioModel radio;
    r.port.radio = [&](const std::string& w) { return radio.feed(w); };
    r.runUntilIdle();
    Report report;
    report.tx = k.tx;
    report.rit = k.rit;
    report.xit = k.xit;
    report.split = k.split;
    report.scan = k.scan;
    report.function = k.function;
    r.port.deliver(report.text());
    r.runStep([&] { r.program.loop(); });
    const bool tx = k.tx == '1', rit = k.rit == '1', xit = k.xit == '1';
    auto on = [](bool b) { return b ? 14 : 8; };
    SCOPED_TRACE(report.text());
    EXPECT_EQ(r.text(6, 27, 7), "RECEIVE");
    EXPECT_EQ(r.fg(6, 27), on(!tx));
    EXPECT_EQ(r.text(6, 36, 8), "TRANSMIT");
    EXPECT_EQ(r.fg(6, 36), on(tx));
    EXPECT_EQ(r.fg(7, 27), 14);
    EXPECT_EQ(r.fg(7, 38), on(rit || xit));
    EXPECT_EQ(r.fg(7, 45), on(rit));
    EXPECT_EQ(r.text(7, 50, 3), xit ? "XIT" : "   ");
    EXPECT_EQ(r.fg(7, 50), on(xit));
    EXPECT_EQ(r.text(8, 27, 3), "USB");
    EXPECT_EQ(r.fg(8, 33), on(k.split == '1'));
    EXPECT_EQ(r.fg(8, 40), on(k.scan == '1'));
    for (int row = 11; row <= 13; ++row) {
      const int expected = k.function - '0' == row - 11 ? 14 : 7;
      EXPECT_EQ(r.fg(row, 3), expected) << row;
      EXPECT_EQ(r.fg(row, 14), expected) << row;
    }
    EXPECT_EQ(r.text(13, 3, 8), "MEMORY05");
    EXPECT_EQ(r.fg(12, 40), 7);  // the band label stays in colorB
    EXPECT_EQ(r.text(6, 46, 8), clockText(r.clock.timeOfDay()));
    EXPECT_EQ(r.screen().foreground(), 2);  // colorI left current
  }
}

// Many of the values sit where one label gives way to the next: 3700 is NOVICE, 3725 is GENERAL
// and 3750 already belongs to the 75 metre rows.
TEST(BandPlan, BoundsGapsAndTheOverlap) {
  struct Case {
    long kHz;
    const char* label;
  } cases[] = {
      {14000, "20 Mtr EXTRA   CW "},
      {14025, "20 Mtr GENERAL CW "},
      {14350, ""},
      {3700, "80 Mtr NOVICE  CW "},
      {3725, "80 Mtr GENERAL CW "},
      {3750, "75 Mtr EXTRA   LSB"},
      {7224, "40 Mtr ADV.    LSB"},
      {7225, ""},
      {7254, ""},
      {7255, "40 Mtr GENERAL LSB"},
      {18068, "17 Mtr GENERAL CW "},
      {18100, "17 Mtr GENERAL FSK"},
      {18110, "17 Mtr GENERAL USB"},
      {18168, ""},
      {29700, "10 Mtr FM Sub Band"},
      {29798, "10 Mtr FM Sub Band"},
      {29799, ""},
      {26965, "CB  AM            "},
      {27405, "Medical/Scientific"},
      {28000, "10 Mtr GENERAL CW "},
      {550, "AM BROADCAST      "},
      {549, ""},
      {1650, ""},
      {0, ""},
      {144200, ""},
  };
  for (const Case& c : cases) {
    std::string expected = c.label;
    // Outside the plan the function gives eighteen blanks, not a zero-length text, so drawing it
    // wipes the label that stood there.
    if (expected.empty()) expected = std::string(18, ' ');
    EXPECT_EQ(bandLabelFor(c.kHz), expected) << c.kHz;
  }
  EXPECT_EQ(bandPlan().size(), 41u);
  // Equal widths let a new label cover the old one completely, so the shorter names in the table
  // need their trailing spaces.
  for (const BandRow& row : bandPlan()) EXPECT_EQ(row.label.size(), 18u) << row.label;
}

}  // namespace
}  // namespace pelta::testing
