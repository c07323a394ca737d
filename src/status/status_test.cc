#include "status/status.h"

#include <gtest/gtest.h>

#include "status/band_plan.h"
#include "support/reports.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

/// A radio that answers the three follow-up queries with fixed replies.
class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.program.link.openPort();
    rig.port.radio = [this](const std::string& w) {
      sent.push_back(w);
      if (w == "FA;\r") return fa;
      if (w == "FB;\r") return fb;
      if (w.rfind("MR", 0) == 0) return mr;
      return std::string();
    };
  }
  void pass(const std::string& report) {
    rig.st.info = report;
    rig.program.status.statusPass();
  }

  Rig rig;
  RadioStatus& s = rig.st.status;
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
  EXPECT_EQ(s.freqText, "14.025.00");
  EXPECT_EQ(s.freqKHz, 14025);
  EXPECT_EQ(s.ritText, "+0.12");
  EXPECT_EQ(s.ritOn, "1");
  EXPECT_EQ(s.xitOn, "0");
  EXPECT_EQ(s.memChannel, "05");
  EXPECT_EQ(s.txRx, "0");
  EXPECT_EQ(s.modeText, "CW ");
  EXPECT_EQ(s.vfoAMode, "CW ");
  EXPECT_EQ(s.vfoBMode, "");
  EXPECT_EQ(s.vfoAText, "14.025.00");
  EXPECT_EQ(s.vfoBText, "07.040.00");
  EXPECT_EQ(s.memFreqText, "21.300.00");
  EXPECT_EQ(s.memMode, "LSB");
  EXPECT_EQ(sent, (std::vector<std::string>{"FA;\r", "FB;\r", "MR0005;\r"}));
  EXPECT_EQ(rig.st.info, mr);  // so the main loop starts no second pass for this report
}

TEST_F(StatusTest, ModeNames) {
  struct Case {
    const char* digit;
    const char* name;
  } cases[] = {{"1", "LSB"}, {"2", "USB"}, {"3", "CW "}, {"4", "FM "}, {"5", "AM "}, {"6", "FSK"},
               {"7", "CWN"}, {"0", "???"}, {"8", "???"}, {"9", "???"}, {"", "???"},  {"12", "???"}};
  for (const Case& c : cases) EXPECT_EQ(Status::modeName(c.digit), c.name) << c.digit;
}

TEST_F(StatusTest, VfoModesFollowOnlyTheSelectedVfo) {
  Report r;
  r.function = '1';
  r.mode = '1';
  pass(r.text());
  EXPECT_EQ(s.vfoBMode, "LSB");
  EXPECT_EQ(s.vfoAMode, "");
  r.function = '2';
  r.mode = '4';
  pass(r.text());
  EXPECT_EQ(s.vfoBMode, "LSB");
  EXPECT_EQ(s.vfoAMode, "");
  EXPECT_EQ(s.modeText, "FM ");
}

TEST_F(StatusTest, ShortAndGarbledReportsGiveShortFields) {
  pass("IF;");
  EXPECT_EQ(s.freqText, "..");
  EXPECT_EQ(s.ritText, ".");
  EXPECT_EQ(s.ritOn, "");
  EXPECT_EQ(s.memChannel, "");
  EXPECT_EQ(s.modeText, "???");
  EXPECT_EQ(s.freqKHz, 0);
  EXPECT_EQ(sent.back(), "MR00;\r");
  pass("IF000xx4025000;");
  EXPECT_EQ(s.freqKHz, 0);
  EXPECT_EQ(rig.text(12, 40, 18), std::string(18, ' '));
}

TEST_F(StatusTest, FrequenciesOfOneHundredMegahertzAndMoreKeepTheirHundredsDigit) {
  Report r;
  r.hz = "00144200000";
  fa = vfoReply('A', "00144200000");
  mr = memoryReply("05", "00430100000", '4');
  pass(r.text());
  EXPECT_EQ(s.freqText, "144.200.00");
  EXPECT_EQ(s.freqKHz, 144200);
  EXPECT_EQ(s.vfoAText, "144.200.00");
  EXPECT_EQ(s.memFreqText, "430.100.00");
  EXPECT_EQ(rig.text(7, 27, 10), "144.200.00");
  EXPECT_EQ(rig.text(12, 40, 18), std::string(18, ' '));
  // Back below 100 MHz: nine characters, and no stale digit after them.
  r.hz = "00014025000";
  fa = vfoReply('A', "00014025000");
  pass(r.text());
  EXPECT_EQ(rig.text(7, 27, 10), "14.025.00 ");
  EXPECT_EQ(rig.text(11, 14, 10), "14.025.00 ");
}

TEST_F(StatusTest, PanelItemsStandAtTheirPlacesInTheirColours) {
  Settings& c = rig.st.settings;
  c.colorA = {14, "COLORA"};
  c.colorB = {7, "COLORB"};
  c.colorC = {8, "COLORC"};
  c.colorI = {2, "COLORI"};
  struct Case {
    char tx, rit, xit, split, scan, function;
  } cases[] = {{'0', '0', '0', '0', '0', '0'},
               {'1', '1', '0', '1', '0', '1'},
               {'0', '0', '1', '0', '1', '2'},
               {'1', '1', '1', '1', '1', '3'}};
  for (const Case& k : cases) {
    Report r;
    r.tx = k.tx;
    r.rit = k.rit;
    r.xit = k.xit;
    r.split = k.split;
    r.scan = k.scan;
    r.function = k.function;
    pass(r.text());
    const bool tx = k.tx == '1', rit = k.rit == '1', xit = k.xit == '1';
    auto on = [](bool b) { return b ? 14 : 8; };
    SCOPED_TRACE(r.text());
    EXPECT_EQ(rig.text(6, 27, 7), "RECEIVE");
    EXPECT_EQ(rig.fg(6, 27), on(!tx));
    EXPECT_EQ(rig.text(6, 36, 8), "TRANSMIT");
    EXPECT_EQ(rig.fg(6, 36), on(tx));
    EXPECT_EQ(rig.fg(7, 27), 14);
    EXPECT_EQ(rig.fg(7, 38), on(rit || xit));
    EXPECT_EQ(rig.fg(7, 45), on(rit));
    EXPECT_EQ(rig.text(7, 50, 3), xit ? "XIT" : "   ");
    EXPECT_EQ(rig.fg(7, 50), on(xit));
    EXPECT_EQ(rig.text(8, 27, 3), "USB");
    EXPECT_EQ(rig.fg(8, 33), on(k.split == '1'));
    EXPECT_EQ(rig.fg(8, 40), on(k.scan == '1'));
    for (int row = 11; row <= 13; ++row) {
      const int expected = k.function - '0' == row - 11 ? 14 : 7;
      EXPECT_EQ(rig.fg(row, 3), expected) << row;
      EXPECT_EQ(rig.fg(row, 14), expected) << row;
    }
    EXPECT_EQ(rig.text(13, 3, 8), "MEMORY05");
    EXPECT_EQ(rig.fg(12, 40), 7);  // the band label stays in colorB
    EXPECT_EQ(rig.text(6, 46, 8), rig.clock.timeOfDay());
    EXPECT_EQ(rig.screen.foreground(), 2);  // colorI left current
  }
}

TEST_F(StatusTest, UnknownTxStateLeavesRowSixAlone) {
  pass("IF;");
  EXPECT_EQ(rig.text(6, 27, 17), std::string(17, ' '));
  EXPECT_EQ(rig.text(11, 26, 3), "   ");  // a mode not seen yet writes nothing
}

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
    if (expected.empty()) expected = std::string(18, ' ');
    EXPECT_EQ(bandLabelFor(c.kHz), expected) << c.kHz;
  }
  EXPECT_EQ(bandPlan().size(), 41u);
  for (const BandRow& row : bandPlan()) EXPECT_EQ(row.label.size(), 18u) << row.label;
}

}  // namespace
}  // namespace pelta::testing
