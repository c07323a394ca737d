#include "control/parameter_file.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelta
