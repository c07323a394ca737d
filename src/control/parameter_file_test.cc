/*
 * Checks how parameter lines and command-line options end up in Settings, and the exact wording
 * when a value is refused. Most tests walk a table, giving each row a new Settings so that nothing
 * carries over and untouched fields show their defaults. The text comes from string literals,
 * except in the test that reads the packaged example from the source tree.
 */
#include "control/parameter_file.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "memory/csv_file_io.h"

namespace pelta {
namespace {

// Rows that leave a field out expect its default: colour 14, call N0CALL, port 2. The rows also
// cover both line ends, a last line with none, lower-case keys that are ignored, and a repeated
// key, where the later line wins.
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
      {"COLORA=31 \r\n", 31, "N0CALL", "2"},
      {"COLORA=0\r\n", 0, "N0CALL", "2"},
      {"COLORA=1.6\n", 1.6, "N0CALL", "2"},  // rounded when it is used
      {"COLORA=.6\n", 0.6, "N0CALL", "2"},
      {"COLORA=31.4\n", 31.4, "N0CALL", "2"},
      {"MYCALL:TEST1\r\n", 14, "TEST1", "2"},
      {"MYCALL=\r\n", 14, "", "2"},
      {"MYCALL=W1AW, \"x\" \r\n", 14, "W1AW, \"x\" ", "2"},  // taken whole
      {"COM=1\r\n", 14, "N0CALL", "1"},
      {"COM=/dev/ttyUSB0", 14, "N0CALL", "/dev/ttyUSB0"},
      {"COM=localhost:3001", 14, "N0CALL", "localhost:3001"},
      {"COM=[::1]:65535", 14, "N0CALL", "[::1]:65535"},
      {"MYCALL=A\r\nMYCALL=B\r\n", 14, "B", "2"},
      {"COLORA=3\nMYCALL=LF1\nCOM=3", 3, "LF1", "3"},
  };
  for (const Case& c : cases) {
    Settings s;
    applyParameters(c.text, s);
    // Fractions are summed digit by digit, so 6 * 0.1 may differ from the literal 0.6 in its last
    // bit; this comparison allows for that.
    EXPECT_DOUBLE_EQ(s.colorA.value, c.colorA) << c.text;
    EXPECT_EQ(s.myCall, c.myCall) << c.text;
    EXPECT_EQ(s.portText, c.portText) << c.text;
  }
}

// Each message must be the line as written followed by the text for its key. COLORE without a
// separator counts as an empty value, and COMPORT=1 is refused as a COM line.
TEST(ParameterFile, AValuePeltaCannotUseEndsStartUpNamingKeyValueAndWhatItTakes) {
  constexpr const char* kColour = " in PELTA.PRM: takes a colour number from 0 to 31";
  constexpr const char* kCom =
      " in PELTA.PRM: takes 1 to 4, a device path, or HOST:PORT with the port from 1 to 65535";
  constexpr const char* kListen =
      " in PELTA.PRM: takes PORT or HOST:PORT, the port from 1 to 65535";
  struct Bad {
    const char* line;
    const char* takes;
  } bad[] = {
      {"COLORA=blue", kColour},
      {"COLORD=40", kColour},
      {"COLORA=100", kColour},
      {"COLORA=31.5", kColour},  // 32 once rounded
      {"COLORB=-3", kColour},
      {"COLORC=", kColour},
      {"COLORE", kColour},
      {"COLORI=1.2.3", kColour},
      {"COLORI=.", kColour},
      {"COLORA=7 x", kColour},
      {"COM=", kCom},
      {"COM=5", kCom},
      {"COMPORT=1", kCom},
      {"COM=ttyUSB0", kCom},
      {"COM=127.0.0.1:99999", kCom},
      {"COM=127.0.0.1:0", kCom},
      {"COM=host:", kCom},
      {"RIGCTLD=65536", kListen},
      {"RIGCTLD=localhost:x", kListen},
      {"RIGCTLD=:4532", kListen},
      {"RIGCTLD=0", kListen},
  };
  for (const Bad& b : bad) {
    Settings s;
    try {
      // The line end is added here but not expected in the message, which shows that the CR is cut
      // off before the line is quoted.
      applyParameters(std::string(b.line) + "\r\n", s);
      // This failure does not stop the test, so the remaining rows still run.
      ADD_FAILURE() << b.line << " was taken";
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.what(), std::string(b.line) + b.takes);
    }
  }
  // What the server and the link take.
  for (const char* good : {"RIGCTLD=", "RIGCTLD=4532", "RIGCTLD=localhost:4532",
                           "RIGCTLD=0.0.0.0:1", "RIGCTLD=[::1]:4532", "COM=radio.lan:3001"}) {
    // An empty RIGCTLD belongs to the accepted values, as it means no server, whereas an empty COM
    // is refused above.
    Settings s;
    EXPECT_NO_THROW(applyParameters(good, s)) << good;
  }
  // A control byte in the value is shown, not sent to the terminal.
  Settings s;
  try {
    // The hex escape ends at the bracket, which is no hex digit, so the value is the ESC byte
    // followed by "[2J".
    applyParameters("COLORA=\x1b[2J", s);
    ADD_FAILURE();
  } catch (const ConfigError& e) {
    EXPECT_STREQ(e.what(), "COLORA=\\x1B[2J in PELTA.PRM: takes a colour number from 0 to 31");
  }
}

// COM=2 names the same port as the default, so the text alone cannot tell the two apart and the
// flag has to. The lower-case line is no key and leaves the flag false.
TEST(ParameterFile, OnlyACOMLineSaysThePortIsNotTheDefault) {
  for (const auto& [text, fromFile] : {std::pair{"", false},
                                       {"com=/dev/ttyUSB0\n", false},
                                       {"COM=2\n", true},
                                       {"COM=/dev/ttyUSB0", true}}) {
    Settings s;
    applyParameters(text, s);
    EXPECT_EQ(s.portFromFile, fromFile) << text;
  }
}

// Guards the list of colour fields in applyParameterLine: a key tied to the wrong field would
// change a neighbour or leave its own at the default.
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
  // Applied over the same Settings, with a different number for each key, so that two swapped
  // fields would show.
  applyParameters("COLORB=1\nCOLORC=2\nCOLORE=5\nCOLORI=6\n", s);
  EXPECT_EQ(s.colorB.value, 1);
  EXPECT_EQ(s.colorC.value, 2);
  EXPECT_EQ(s.colorE.value, 5);
  EXPECT_EQ(s.colorI.value, 6);
}

// Unset, the access is kAll and the limit 600 seconds. The limits 0 and 86400 are the two ends of
// the range, and blanks around either value are dropped.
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
      {"CLIENTS=TUNE \r\n", ClientAccess::kTune, 600},
      {"TXLIMIT= 120  \n", ClientAccess::kAll, 120},
  };
  for (const Case& c : cases) {
    Settings s;
    applyParameters(c.text, s);
    EXPECT_EQ(s.clients, c.clients) << c.text;
    EXPECT_EQ(s.txLimitSeconds, c.txLimit) << c.text;
  }
  // The value is quoted untrimmed, which is why "TXLIMIT= " has two blanks before "in". 86401 has
  // an allowed number of digits and fails on the upper bound alone, while -1 and 10m fail on a
  // character that is no digit.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"CLIENTS=tune", "CLIENTS=tune in PELTA.PRM: takes ALL, TUNE or READ"},
      {"CLIENTS=", "CLIENTS= in PELTA.PRM: takes ALL, TUNE or READ"},
      {"TXLIMIT= ", "TXLIMIT=  in PELTA.PRM: takes a number of seconds from 0 (no limit) to 86400"},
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
    } catch (const ConfigError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

}  // namespace
}  // namespace pelta

namespace pelta {
namespace {

// Ties the packaged file to the code: changing a default in Settings without changing the example,
// or the other way round, fails here. The port and RIGCTLD are compared with fixed text, the other
// fields with a default Settings.
TEST(ParameterFile, TheInstalledExampleIsTakenAndKeepsTheDefaultsItSays) {
  Settings s;
  applyParameters(readTextFile(std::string(PELTA_SOURCE_DIR) + "/packaging/PELTA.PRM"), s);
  const Settings defaults;
  EXPECT_EQ(s.portText, "/dev/ttyUSB0");
  EXPECT_EQ(s.rigctld, "4532");
  EXPECT_EQ(s.myCall, defaults.myCall);
  EXPECT_EQ(s.clients, defaults.clients);
  EXPECT_EQ(s.txLimitSeconds, defaults.txLimitSeconds);
  // Pointers to members let one loop read the same six fields from both objects.
  const Colour Settings::*colours[] = {&Settings::colorA, &Settings::colorB, &Settings::colorC,
                                       &Settings::colorD, &Settings::colorE, &Settings::colorI};
  for (const auto colour : colours) EXPECT_EQ((s.*colour).value, (defaults.*colour).value);
}

TEST(ParameterFile, OptionsWinOverTheFileKeyByKey) {
  struct Case {
    const char* file;     // the RIGCTLD line's value ("" none)
    const char* port;     // -t ("" none)
    const char* host;     // -T ("" none)
    const char* rigctld;  // what the server is told
  } cases[] = {
      {"", "4533", "", "4533"},
      {"4532", "4533", "", "4533"},
      {"0.0.0.0:4532", "4533", "", "0.0.0.0:4533"},
      {"0.0.0.0:4532", "", "127.0.0.1", "127.0.0.1:4532"},
      {"4540", "", "::", "[::]:4540"},
      {"", "", "localhost", "localhost:4532"},  // rigctld's port
      {"[::1]:4532", "1", "0.0.0.0", "0.0.0.0:1"},
      {"shack:4532", "", "", "shack:4532"},
  };
  for (const Case& c : cases) {
    Settings s;
    applyParameters(std::string("COM=/dev/ttyS0\r\nRIGCTLD=") + c.file + "\r\n", s);
    SettingsOptions options;
    // An empty string in the table leaves the option unset, which differs from setting it to an
    // empty text.
    if (*c.port) options.listenPort = c.port;
    if (*c.host) options.listenHost = c.host;
    applyOptions(options, s);
    EXPECT_EQ(s.rigctld, c.rigctld) << c.file;
    // No port option is given in these rows, so the file's COM must come through unchanged.
    EXPECT_EQ(s.portText, "/dev/ttyS0");
  }
  // No file is applied here, so whatever differs from the defaults comes from the options.
  Settings s;
  SettingsOptions options;
  options.port = "shack:4001";
  options.model = 2011;
  options.verbose = true;
  applyOptions(options, s);
  EXPECT_EQ(s.portText, "shack:4001");
  EXPECT_TRUE(s.portFromFile) << "named, not the default";
  EXPECT_EQ(s.expectedModel, 2011);
  EXPECT_TRUE(s.verbose);
  // Port 4532 is filled in only when a listen option is given; without one, an empty RIGCTLD stays
  // empty and no server is asked for.
  EXPECT_EQ(s.rigctld, "");
}

}  // namespace
}  // namespace pelta
