#include "control/parameter_file.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace pelta {
namespace {

TEST(ParameterFile, LinesSetTheirFields) {
  struct Case {
    const char* text;
    double colorA;
    std::string myCall, portText;
  } cases[] = {
      {"", 14, "N0CALL", "2"},
      {"no key here\r\nmycall=TEST1\r\n", 14, "N0CALL", "2"},
      {"COLORA=7", 7, "N0CALL", "2"},
      {"COLORA= 9\r\n", 9, "N0CALL", "2"},
      {"COLORA=100\r\n", 10, "N0CALL", "2"},
      {"COLORA=x\r\n", 0, "N0CALL", "2"},
      {"COLORA\r\n", 0, "N0CALL", "2"},
      {"COLORA=1.6\n", 1, "N0CALL", "2"},
      {"COLORA=.6\n", 0.6, "N0CALL", "2"},
      {"COLORA=-3\n", -3, "N0CALL", "2"},
      {"MYCALL:TEST1\r\n", 14, "TEST1", "2"},
      {"MYCALL=\r\n", 14, "", "2"},
      {"MYCALL=W1AW, \"x\" \r\n", 14, "W1AW, \"x\" ", "2"},  // taken whole
      {"COM=1\r\n", 14, "N0CALL", "1"},
      {"COMPORT=1\r\n", 14, "N0CALL", "ORT=1"},
      {"COM=/dev/ttyUSB0", 14, "N0CALL", "/dev/ttyUSB0"},
      {"MYCALL=A\r\nMYCALL=B\r\n", 14, "B", "2"},
      {"COLORA=3\nMYCALL=LF1\nCOM=3", 3, "LF1", "3"},
  };
  for (const Case& c : cases) {
    Settings s;
    applyParameters(c.text, s);
    EXPECT_DOUBLE_EQ(s.colorA.value, c.colorA) << c.text;
    EXPECT_EQ(s.myCall, c.myCall) << c.text;
    EXPECT_EQ(s.portText, c.portText) << c.text;
  }
}

TEST(ParameterFile, EachColourKeySetsOnlyItsOwnColour) {
  Settings s;
  applyParameters("COLORD=12\r\n", s);
  EXPECT_EQ(s.colorD.value, 12);
  const Settings defaults;
  EXPECT_EQ(s.colorA.value, defaults.colorA.value);
  EXPECT_EQ(s.colorB.value, defaults.colorB.value);
  EXPECT_EQ(s.colorC.value, defaults.colorC.value);
  EXPECT_EQ(s.colorE.value, defaults.colorE.value);
  EXPECT_EQ(s.colorI.value, defaults.colorI.value);
  applyParameters("COLORB=1\nCOLORC=2\nCOLORE=5\nCOLORI=6\n", s);
  EXPECT_EQ(s.colorB.value, 1);
  EXPECT_EQ(s.colorC.value, 2);
  EXPECT_EQ(s.colorE.value, 5);
  EXPECT_EQ(s.colorI.value, 6);
}

TEST(ParameterFile, ClientAccessAndTransmitLimit) {
  struct Case {
    const char* text;
    ClientAccess clients;
    int txLimit;
  } cases[] = {
      {"", ClientAccess::kAll, 600},
      {"CLIENTS=TUNE\r\n", ClientAccess::kTune, 600},
      {"CLIENTS=READ\n", ClientAccess::kRead, 600},
      {"CLIENTS=ALL\nTXLIMIT=0\n", ClientAccess::kAll, 0},
      {"TXLIMIT=4\r\n", ClientAccess::kAll, 4},
      {"TXLIMIT=86400", ClientAccess::kAll, 86400},
  };
  for (const Case& c : cases) {
    Settings s;
    applyParameters(c.text, s);
    EXPECT_EQ(s.clients, c.clients) << c.text;
    EXPECT_EQ(s.txLimitSeconds, c.txLimit) << c.text;
  }
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"CLIENTS=tune", "CLIENTS=tune in PELTA.PRM: takes ALL, TUNE or READ"},
      {"CLIENTS=", "CLIENTS= in PELTA.PRM: takes ALL, TUNE or READ"},
      {"TXLIMIT=-1",
       "TXLIMIT=-1 in PELTA.PRM: takes a number of seconds from 0 (no limit) to 86400"},
      {"TXLIMIT=10m",
       "TXLIMIT=10m in PELTA.PRM: takes a number of seconds from 0 (no limit) to 86400"},
      {"TXLIMIT=86401",
       "TXLIMIT=86401 in PELTA.PRM: takes a number of seconds from 0 (no limit) to 86400"},
  };
  for (const Bad& b : bad) {
    Settings s;
    try {
      applyParameters(b.text, s);
      ADD_FAILURE() << b.text << " was taken";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

}  // namespace
}  // namespace pelta
