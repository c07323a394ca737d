/*
 * Drives a rigctld session without a socket or a radio: the tests feed it client bytes with a
 * radio status, then compare the answer text and the CAT command it hands out. A read is answered
 * from the status at once. A set goes through a fixed order instead: receive takes the line,
 * takeWrite gives the command once, writeFinished reports a code and a status, and takeOutput then
 * holds the answer along with those of the lines held meanwhile. Tables of rows cover reads, sets,
 * refusals and the exact text of Hamlib's rigctld. Single tests cover ordering, closing, client
 * access and the model's description. Both dump commands are checked line by line against each
 * model's numbers.
 */
#include "rigctld/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rigctld/radio_caps.h"

namespace pelta::rigctld {
namespace {

using Tweak = std::function<void(RadioStatus&)>;

/// The radio as the tests start it: VFO A on 14.074 MHz USB, VFO B on 7.074 MHz LSB.
RadioStatus baseStatus() {
  // The selected fields (`frequency`, `mode`) repeat VFO A's own, because `function` says VFO A is
  // selected. A test that moves to another VFO has to change them together, as onB does, or the
  // status contradicts itself. VFO B and the memory differ in both frequency and mode, so an
  // answer shows which of the three it was taken from.
  RadioStatus s;
  s.known = true;
  s.frequency = 14'074'000;
  s.function = Function::kVfoA;
  s.mode = Mode::kUsb;
  s.vfoA = 14'074'000;
  s.vfoB = 7'074'000;
  s.vfoAMode = Mode::kUsb;
  s.vfoBMode = Mode::kLsb;
  s.memoryChannel = 3;
  s.memoryFrequency = 3'550'000;
  s.memoryMode = Mode::kCw;
  return s;
}

/// An HF radio, as the program gives it.
const cat::ModelFacts* const kHf = &cat::modelFacts(Model::kTs440);

// An `n` of zero or less gives an empty string.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// GoogleTest builds a new fixture for each test and each table row, so no status change, held line
// or closed session carries over from one to the next.
class SessionTest : public ::testing::Test {
 protected:
  /// Sends `bytes` and returns what the session answered at once.
  std::string ask(std::string_view bytes) {
    // The bytes need not be whole lines, nor just one: a piece without its line end gives "" and
    // stays in the session for the next call. The answer is "" as well while a write holds the
    // line back.
    session.receive(bytes, status);
    return session.takeOutput();
  }
  /// Ends the waiting write with `code`, the status then being `status`.
  std::string finish(int code) {
    // The text returned can be more than the answer of the write: lines held behind it are
    // answered in the same call, up to the next set, and they read `status` as it is now. A test
    // that expects the radio to have changed must therefore edit `status` before calling this.
    session.writeFinished(code, status);
    return session.takeOutput();
  }

  // Tests edit this in place between calls. It is handed over again with each receive and each
  // finish, so an edit shows up in the next answer given.
  RadioStatus status = baseStatus();
  // Full access, so that a refusal in the tables comes from the value, the command or the state of
  // the radio and not from the client's rights.
  Session session{ClientAccess::kAll, kHf};
};

// ---- reads -------------------------------------------------------------------------------

struct ReadCase {
  // Becomes part of the test's name, so it must be unique within its table and made of letters and
  // digits only.
  const char* name;
  const char* line;
  // Changes the base status before the line is sent; an empty one leaves it as it is.
  Tweak tweak;
  // The full text expected, with every line end, so a missing or an extra answer fails the row
  // too.
  const char* answer;
};

// Takes its helpers from the fixture and its row from GoogleTest's parameter interface, so one
// test body runs once for each row of the table.
class ReadTest : public SessionTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, AnswersAtOnceFromTheStatus) {
  const ReadCase& c = GetParam();
  // Calling an empty std::function throws, so rows that pass `none` must skip the call.
  if (c.tweak) c.tweak(status);
  EXPECT_EQ(ask(c.line), c.answer);
  // A read must leave nothing to send and nothing to wait for, or it would hold up the lines
  // behind it.
  EXPECT_FALSE(session.takeWrite());
  EXPECT_FALSE(session.waiting());
}

// Fills the status column of rows that want the base status. It is empty, which is why the test
// bodies test it before the call.
const Tweak none;

// Moves the selected fields along with the function. With the function alone changed, `frequency`
// would still say 14074000, and a row such as `f currVFO` could not tell the selected VFO from VFO
// A. VFO A's own fields stay, so `f VFOA` must still give 14074000.
void onB(RadioStatus& s) {
  s.function = Function::kVfoB;
  s.frequency = s.vfoB;
  s.mode = Mode::kLsb;
}

// A mode is answered with a passband that goes with it: 2200 for USB, LSB, CW and RTTY, 500 for
// narrow CW, 6000 for AM, 12000 for FM, and 0 with an empty name when the mode is unknown. In
// LineEndsMixed, `f` ends at the first CR, the CR, LF and LF after it are three empty lines, `m`
// ends at its LF, one more CR is empty, and `v` ends at the last CR: three answers in all.
// Extended forms keep their header even when the command fails.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadTest,
    ::testing::Values(
        ReadCase{"Freq", "f\n", none, "14074000\n"},
        ReadCase{"FreqLong", "\\get_freq\n", none, "14074000\n"},
        ReadCase{"FreqCrLf", "f\r\n", none, "14074000\n"},
        // CR alone ends a line as LF does; a CR LF is a line and an empty one, not answered.
        ReadCase{"LinesEndedByCrAlone", "f\rf\rm\r", none, "14074000\n14074000\nUSB\n2200\n"},
        ReadCase{"LinesEndedByCrLf", "f\r\nf\r\nm\r\n", none, "14074000\n14074000\nUSB\n2200\n"},
        ReadCase{"LineEndsMixed", "f\r\r\n\nm\n\rv\r", none, "14074000\nUSB\n2200\nVFOA\n"},
        ReadCase{"PlusFreqEndedByCr", "+f\r", none, "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
        // A VFO named before the arguments: the frequency of that VFO, selected or not.
        ReadCase{"FreqOfTheSelectedVfoNamed", "f VFOA\n", none, "14074000\n"},
        ReadCase{"FreqOfVfoBNamed", "f VFOB\n", none, "7074000\n"},
        ReadCase{"FreqOfVfoBNamedLong", "\\get_freq VFOB\n", none, "7074000\n"},
        ReadCase{"FreqOfVfoANamedWhileOnB", "f VFOA\n", [](RadioStatus& s) { onB(s); },
                 "14074000\n"},
        ReadCase{"FreqOfSubIsVfoB", "f Sub\n", none, "7074000\n"},
        ReadCase{"FreqOfCurrVfoIsTheSelected", "f currVFO\n", [](RadioStatus& s) { onB(s); },
                 "7074000\n"},
        ReadCase{"FreqOfMemoryNamed", "f MEM\n", none, "3550000\n"},
        ReadCase{"PlusFreqOfVfoBNamed", "+f VFOB\n", none,
                 "get_freq: VFOB\nFrequency: 7074000\nRPRT 0\n"},
        ReadCase{"Mode", "m\n", none, "USB\n2200\n"},
        ReadCase{"ModeLong", "\\get_mode\n", none, "USB\n2200\n"},
        ReadCase{"ModeOfTheSelectedVfoNamed", "m VFOA\n", none, "USB\n2200\n"},
        ReadCase{"ModeOfVfoBNamedIsTheOneLastSeen", "m VFOB\n", none, "LSB\n2200\n"},
        ReadCase{"ModeOfVfoANamedWhileOnB", "\\get_mode VFOA\n", [](RadioStatus& s) { onB(s); },
                 "USB\n2200\n"},
        // Before any report showed VFO B selected: the selected VFO's mode, as Hamlib answers.
        ReadCase{"ModeOfVfoBNotSeenYet", "m VFOB\n", [](RadioStatus& s) { s.vfoBMode.reset(); },
                 "USB\n2200\n"},
        ReadCase{"ModeOfMemoryNamed", "m MEM\n", none, "CW\n2200\n"},
        ReadCase{"ModeAm", "m\n", [](RadioStatus& s) { s.mode = Mode::kAm; }, "AM\n6000\n"},
        ReadCase{"ModeFm", "m\n", [](RadioStatus& s) { s.mode = Mode::kFm; }, "FM\n12000\n"},
        ReadCase{"ModeFskIsRtty", "m\n", [](RadioStatus& s) { s.mode = Mode::kFsk; },
                 "RTTY\n2200\n"},
        ReadCase{"CwNarrowIsCwWithTheNarrowFilter", "m\n",
                 [](RadioStatus& s) { s.mode = Mode::kCwn; }, "CW\n500\n"},
        ReadCase{"ModeUnknownDigit", "m\n", [](RadioStatus& s) { s.mode = Mode::kNone; }, "\n0\n"},
        ReadCase{"VfoA", "v\n", none, "VFOA\n"},
        ReadCase{"VfoB", "\\get_vfo\n", [](RadioStatus& s) { s.function = Function::kVfoB; },
                 "VFOB\n"},
        ReadCase{"Memory", "v\n", [](RadioStatus& s) { s.function = Function::kMemory; }, "MEM\n"},
        ReadCase{"OtherFunctionIsAProtocolError", "v\n",
                 [](RadioStatus& s) { s.function = Function::kOther; }, "RPRT -8\n"},
        ReadCase{"SplitOff", "s\n", none, "0\nVFOA\n"},
        ReadCase{"SplitOnTransmitsOnB", "s\n", [](RadioStatus& s) { s.splitOn = true; },
                 "1\nVFOB\n"},
        ReadCase{"PttOff", "t\n", none, "0\n"},
        ReadCase{"PttOn", "\\get_ptt\n", [](RadioStatus& s) { s.transmitting = true; }, "1\n"},
        ReadCase{"Rit", "j\n", [](RadioStatus& s) { s.offset = -420; }, "-420\n"},
        ReadCase{"XitIsTheSameOffset", "z\n", [](RadioStatus& s) { s.offset = 1270; }, "1270\n"},
        ReadCase{"MemoryChannel", "e\n", none, "3\n"},
        ReadCase{"SplitFreqIsVfoB", "i\n", none, "7074000\n"},
        ReadCase{"SplitFreqIsVfoBWhileOnB", "i\n",
                 [](RadioStatus& s) { s.function = Function::kVfoB; }, "7074000\n"},
        ReadCase{"SplitFreqOnMemory", "i\n", [](RadioStatus& s) { s.function = Function::kMemory; },
                 "RPRT -11\n"},
        ReadCase{"SplitMode", "x\n", none, "LSB\n2200\n"},
        ReadCase{"SplitModeNotSeenYet", "x\n", [](RadioStatus& s) { s.vfoBMode.reset(); },
                 "USB\n2200\n"},
        ReadCase{"RitFunction", "u RIT\n", [](RadioStatus& s) { s.ritOn = true; }, "1\n"},
        ReadCase{"XitFunction", "u XIT\n", none, "0\n"},
        ReadCase{"LockIsNotReadable", "u LOCK\n", none, "RPRT -11\n"},
        ReadCase{"PowerStat", "\\get_powerstat\n", none, "1\n"},

        ReadCase{"BeforeTheFirstReportReadsTimeOut", "f\n", [](RadioStatus& s) { s.known = false; },
                 "RPRT -5\n"},
        ReadCase{"BeforeTheFirstReportChkVfoAnswers", "\\chk_vfo\n",
                 [](RadioStatus& s) { s.known = false; }, "0\n"},
        // Commands of the radio as a whole take a VFO name too, and answer as without it.
        ReadCase{"VfoWithVfoNamed", "v VFOA\n", none, "VFOA\n"},
        ReadCase{"SplitWithVfoNamed", "s VFOA\n", none, "0\nVFOA\n"},
        ReadCase{"SplitFreqWithVfoNamed", "i VFOA\n", none, "7074000\n"},
        ReadCase{"SplitModeWithVfoNamed", "x VFOB\n", none, "LSB\n2200\n"},
        ReadCase{"PttWithVfoNamed", "t VFOA\n", none, "0\n"},
        ReadCase{"RitWithVfoNamed", "j VFOA\n", [](RadioStatus& s) { s.offset = 30; }, "30\n"},
        ReadCase{"XitWithVfoNamed", "z currVFO\n", [](RadioStatus& s) { s.offset = 30; }, "30\n"},
        ReadCase{"MemoryChannelWithVfoNamed", "e VFOA\n", none, "3\n"},
        ReadCase{"FuncWithVfoNamed", "u VFOA RIT\n", none, "0\n"},
        // Extended response forms: a header, "Label: value" lines, then RPRT.
        ReadCase{"PlusFreq", "+f\n", none, "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
        ReadCase{"PlusLongFreq", "+\\get_freq\n", none, "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
        ReadCase{"SemicolonFreq", ";f\n", none, "get_freq:;Frequency: 14074000;RPRT 0\n"},
        ReadCase{"BarMode", "|m\n", none, "get_mode:|Mode: USB|Passband: 2200|RPRT 0\n"},
        ReadCase{"CommaSplit", ",s\n", none, "get_split_vfo:,Split: 0,TX VFO: VFOA,RPRT 0\n"},
        ReadCase{"PlusFunc", "+u RIT\n", none, "get_func: RIT\nFunc Status: 0\nRPRT 0\n"},
        ReadCase{"PlusError", "+i\n", [](RadioStatus& s) { s.function = Function::kMemory; },
                 "get_split_freq:\nRPRT -11\n"},
        ReadCase{"PlusBeforeTheFirstReport", "+t\n", [](RadioStatus& s) { s.known = false; },
                 "get_ptt:\nRPRT -5\n"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// ---- writes ------------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  const char* line;
  // Sets up the state the command is chosen from: the same `F 21074000` gives FA with VFO A
  // selected and FB after onB.
  Tweak before;
  // The whole string handed to the radio, the sets first and `ID;` last. Numbers are padded with
  // zeros to a fixed width: 14076000 becomes the eleven digits 00014076000, and channel 5 becomes
  // 05. The mode digits expected are 1 LSB, 2 USB, 3 CW, 4 FM, 5 AM, 6 FSK and 7 narrow CW.
  const char* command;
};

class WriteTest : public SessionTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, SendsTheCatCommandAndAnswersOnceItFinished) {
  const WriteCase& c = GetParam();
  if (c.before) c.before(status);
  EXPECT_EQ(ask(c.line), "") << "a set is answered once its write finished";
  std::optional<RadioWrite> w = session.takeWrite();
  // Stops the test here when no write is there, because the next line reads through the optional.
  ASSERT_TRUE(w);
  EXPECT_EQ(w->query.command, c.command);
  EXPECT_FALSE(session.takeWrite()) << "taken once";
  // A code of 0 means the radio took the write, and it is told to the client as `RPRT 0`.
  EXPECT_EQ(finish(0), "RPRT 0\n");
  EXPECT_FALSE(session.waiting());
}

// Changes the function alone; `frequency` and `mode` keep VFO A's values. Rows that use it
// therefore depend on nothing but which function is selected: an unnamed `F` is refused there,
// while `F VFOB` still goes out as FB.
auto onMemory = [](RadioStatus& s) { s.function = Function::kMemory; };

// The offset moves in steps of 10 Hz, by RU and RD, with RC to clear it. From 500 to 520 is two
// steps, so RU;RU;. From 500 to -20 it is shorter to clear and step down twice: RC;RD;RD;. From 5
// to 20 the distance of 15 is no whole number of steps, so the offset is cleared first and then
// stepped up twice. A target of -15 is rounded away from zero to -20, hence two RD.
INSTANTIATE_TEST_SUITE_P(
    Writes, WriteTest,
    ::testing::Values(
        WriteCase{"FreqOnA", "F 14076000\n", none, "FA00014076000;ID;"},
        WriteCase{"FreqAsTheNetClientSendsIt", "F 14076000.000000\n", none, "FA00014076000;ID;"},
        WriteCase{"FreqLongNoBlank", "\\set_freq 3573000\n", none, "FA00003573000;ID;"},
        WriteCase{"FreqShortNoBlank", "F7074000\n", none, "FA00007074000;ID;"},
        WriteCase{"FreqOnB", "F 21074000\n", onB, "FB00021074000;ID;"},
        // A VFO named: FA or FB sets its frequency without selecting it. The report shows the
        // selected VFO only, so the first report after it confirms it.
        WriteCase{"FreqOfVfoBNamedWhileOnA", "F VFOB 7050000\n", none, "FB00007050000;ID;"},
        WriteCase{"FreqOfVfoBNamedLong", "\\set_freq VFOB 7050000.000000\n", none,
                  "FB00007050000;ID;"},
        WriteCase{"FreqOfVfoANamedWhileOnB", "F VFOA 21074000\n", onB, "FA00021074000;ID;"},
        WriteCase{"FreqOfVfoBNamedWhileOnMemory", "F VFOB 7050000\n", onMemory,
                  "FB00007050000;ID;"},
        WriteCase{"FreqOfTheSelectedVfoNamed", "F VFOA 14076000\n", none, "FA00014076000;ID;"},
        WriteCase{"FreqOfCurrVfo", "F currVFO 21074000\n", onB, "FB00021074000;ID;"},
        WriteCase{"FreqRangeEnds", "F 100000\n", none, "FA00000100000;ID;"},
        WriteCase{"FreqTheRadioRoundsToItsStep", "F 14076005\n", none, "FA00014076005;ID;"},
        WriteCase{"ModeUsb", "M USB 0\n", [](RadioStatus& s) { s.mode = Mode::kLsb; }, "MD2;ID;"},
        WriteCase{"ModeLongPassbandIgnored", "\\set_mode LSB 3000\n", none, "MD1;ID;"},
        WriteCase{"ModeCw", "M CW 0\n", none, "MD3;ID;"},
        WriteCase{"ModeCwNarrowPassband", "M CW 500\n", none, "MD7;ID;"},
        WriteCase{"ModeCwNoChangeFromUsbIsNormalCw", "M CW -1\n", none, "MD3;ID;"},
        WriteCase{"ModeFm", "M FM 0\n", none, "MD4;ID;"},
        WriteCase{"ModeAm", "M AM 0\n", none, "MD5;ID;"},
        WriteCase{"ModeRttyIsFsk", "M RTTY 0\n", none, "MD6;ID;"},
        WriteCase{"ModeOfTheSelectedVfoNamed", "M VFOA CW 0\n", none, "MD3;ID;"},
        WriteCase{"ModeOfCurrVfoOnB", "M currVFO USB 0\n", onB, "MD2;ID;"},
        // Commands of the radio as a whole take a VFO name too, and do as without it.
        WriteCase{"SplitOnWithVfoNamed", "S VFOA 1 VFOB\n", none, "SP1;ID;"},
        WriteCase{"SplitFreqWithVfoNamed", "I VFOA 7060000.000000\n", none, "FB00007060000;ID;"},
        WriteCase{"SplitModeWithVfoNamed", "X VFOB CW 500\n", onB, "MD7;ID;"},
        WriteCase{"PttWithVfoNamed", "T VFOA 1\n", none, "TX;ID;"},
        WriteCase{"RitWithVfoNamed", "J VFOA 20\n", none, "RU;RU;ID;"},
        WriteCase{"FuncWithVfoNamed", "U VFOA RIT 1\n", none, "RT1;ID;"},
        WriteCase{"VfoOpWithVfoNamed", "G currVFO UP\n", none, "UP;ID;"},
        WriteCase{"MemoryChannelWithVfoNamed", "E VFOA 5\n", none, "MC05;ID;"},
        WriteCase{"VfoB", "V VFOB\n", none, "FN1;ID;"},
        WriteCase{"VfoMainIsA", "\\set_vfo Main\n", onB, "FN0;ID;"},
        WriteCase{"VfoMem", "V MEM\n", none, "FN2;ID;"},
        WriteCase{"SplitOn", "S 1 VFOB\n", none, "SP1;ID;"},
        WriteCase{"SplitOffLong", "\\set_split_vfo 0 VFOA\n",
                  [](RadioStatus& s) { s.splitOn = true; }, "SP0;ID;"},
        WriteCase{"PttOn", "T 1\n", none, "TX;ID;"},
        WriteCase{"PttOnData", "T 3\n", none, "TX;ID;"},
        WriteCase{"PttOff", "\\set_ptt 0\n", [](RadioStatus& s) { s.transmitting = true; },
                  "RX;ID;"},
        WriteCase{"RitFromZero", "J 50\n", none, "RU;RU;RU;RU;RU;ID;"},
        WriteCase{"RitSmallChangeStepsFromTheOffset", "J 520\n",
                  [](RadioStatus& s) { s.offset = 500; }, "RU;RU;ID;"},
        WriteCase{"RitToZeroClears", "J 0\n", [](RadioStatus& s) { s.offset = 500; }, "RC;ID;"},
        WriteCase{"RitAcrossZeroClearsFirst", "J -20\n", [](RadioStatus& s) { s.offset = 500; },
                  "RC;RD;RD;ID;"},
        WriteCase{"RitOffTheStepGridClearsFirst", "J 20\n", [](RadioStatus& s) { s.offset = 5; },
                  "RC;RU;RU;ID;"},
        WriteCase{"RitRoundsToTheStep", "J -15\n", none, "RD;RD;ID;"},
        WriteCase{"RitLimit", "J 1270\n", [](RadioStatus& s) { s.offset = 1260; }, "RU;ID;"},
        WriteCase{"XitLong", "\\set_xit -30\n", none, "RD;RD;RD;ID;"},
        WriteCase{"RitOn", "U RIT 1\n", none, "RT1;ID;"},
        WriteCase{"XitOn", "\\set_func XIT 1\n", none, "XT1;ID;"},
        WriteCase{"XitOff", "U XIT 0\n", [](RadioStatus& s) { s.xitOn = true; }, "XT0;ID;"},
        WriteCase{"Lock", "U LOCK 1\n", none, "LK1;ID;"},
        WriteCase{"StepUp", "G UP\n", none, "UP;ID;"},
        WriteCase{"StepDown", "\\vfo_op DOWN\n", none, "DN;ID;"},
        WriteCase{"MemoryChannel", "E 5\n", none, "MC05;ID;"},
        WriteCase{"MemoryChannelLast", "\\set_mem 99\n", none, "MC99;ID;"},
        WriteCase{"SplitFreqSetsB", "I 14076000.000000\n", none, "FB00014076000;ID;"},
        WriteCase{"SplitFreqSetsBWhileOnB", "I 14078000\n", onB, "FB00014078000;ID;"},
        WriteCase{"SplitModeWhileOnB", "X CW 500\n", onB, "MD7;ID;"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The count covers each set in the command but not the closing `ID;`, and the timeout grows with
// it. Setting the mode of a VFO that is not selected takes three sets: select it, set the mode, go
// back to what was selected. The way back is FN0, FN1 or FN2 as VFO A, VFO B or the memory was
// selected.
TEST_F(SessionTest, EachSetTheRadioReportsOnIsCounted) {
  // With automatic reports on, the radio reports on every set command: the write's own report
  // is the last of them.
  struct Case {
    Tweak before;
    const char* line;
    // Null where the command is too long to write out; the row then checks the count and the
    // timeout alone.
    const char* command;
    int sets;
    int timeoutMs;  ///< 2 s, and 0.1 s for each set; the longest is the 14800 \dump_state gives
  };
  // The last row is the longest offset change. Going from -1270 to 1270 directly would take 254
  // steps of 10 Hz; clearing first takes one RC and 127 RU, which makes 128 sets. At 0.1 s each on
  // top of 2 s that is 2000 + 12800 = 14800 ms.
  const Case cases[] = {
      {none, "F 7074000\n", "FA00007074000;ID;", 1, 2100},
      {none, "X USB 2400\n", "FN1;MD2;FN0;ID;", 3, 2300},
      {none, "M VFOB CW 500\n", "FN1;MD7;FN0;ID;", 3, 2300},
      {onB, "\\set_mode VFOA FM 0\n", "FN0;MD4;FN1;ID;", 3, 2300},
      {onMemory, "M VFOB USB 0\n", "FN1;MD2;FN2;ID;", 3, 2300},
      {none, "J 50\n", "RU;RU;RU;RU;RU;ID;", 5, 2500},
      {[](RadioStatus& s) { s.offset = -1270; }, "J 1270\n", nullptr, 128, 14800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The session is shared by all rows, so the status has to be put back, or the offset or
    // function of one row would change the command of the next.
    status = baseStatus();
    if (c.before) c.before(status);
    ask(c.line);
    const std::optional<RadioWrite> w = session.takeWrite();
    ASSERT_TRUE(w);
    // Comparing with a null pointer is not possible here, so the text is checked only when the row
    // gives one.
    if (c.command) {
      EXPECT_EQ(w->query.command, c.command);
    }
    EXPECT_EQ(w->sets, c.sets);
    EXPECT_EQ(writeTimeoutMs(w->sets), c.timeoutMs);
    // Needed for the loop as well as for the check: with this write still waiting, the line of the
    // next row would be held and give no command.
    EXPECT_EQ(finish(0), "RPRT 0\n");
  }
}

// ---- answered at once, nothing sent ------------------------------------------------------

struct RefusalCase {
  const char* name;
  // A std::string and not a C string, because one row starts with a zero byte, which would end a C
  // string before its first character. That row gives the length 7 for the same reason.
  std::string line;
  Tweak tweak;
  const char* answer;
};

class RefusalTest : public SessionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, AnswersAtOnceAndSendsNothing) {
  const RefusalCase& c = GetParam();
  if (c.tweak) c.tweak(status);
  // The answer must come from receive itself. A refused set that waited for a finish would hang,
  // since nothing is sent that could finish.
  EXPECT_EQ(ask(c.line), c.answer);
  EXPECT_FALSE(session.takeWrite());
  EXPECT_FALSE(session.waiting());
  EXPECT_FALSE(session.wantsClose());
  // `\chk_vfo` suits every row as the probe, because it answers even before the first report, as
  // in the row where `known` is false. A leftover of the refused line in the buffer would spoil
  // this answer.
  EXPECT_EQ(ask("\\chk_vfo\n"), "0\n") << "the session goes on";
}

// The code tells the kinds of refusal apart: -1 for a value that is missing, malformed or out of
// range, -11 for something not served or not possible in this state, -5 before the first report.
// `F VFOC 7050000` gives two answers: `VFOC` is taken as the frequency and fails with -1, then
// `7050000` is read as a command and gets -11. The line of 1024 bytes shows that its CR LF does
// not count towards the longest length. Asking for currVFO changes nothing, so it succeeds with no
// write.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"FreqBelowRange", "F 99999\n", none, "RPRT -1\n"},
        RefusalCase{"FreqAboveRange", "F 30000001\n", none, "RPRT -1\n"},
        RefusalCase{"FreqNotANumber", "F abc\n", none, "RPRT -1\n"},
        RefusalCase{"FreqTrailingText", "F 14074000Hz\n", none, "RPRT -1\n"},
        RefusalCase{"FreqNegative", "F -14074000\n", none, "RPRT -1\n"},
        RefusalCase{"FreqNan", "F nan\n", none, "RPRT -1\n"},
        RefusalCase{"FreqMissing", "F\n", none, "RPRT -1\n"},
        RefusalCase{"FreqOnMemory", "F 7074000\n", onMemory, "RPRT -11\n"},
        RefusalCase{"FreqExtendedError", "+F abc\n", none, "set_freq: abc\nRPRT -1\n"},
        RefusalCase{"ModeThisRadioHasNot", "M PKTUSB 0\n", none, "RPRT -1\n"},
        RefusalCase{"ModeLowerCase", "M usb 0\n", none, "RPRT -1\n"},
        RefusalCase{"ModeBadPassband", "M USB wide\n", none, "RPRT -1\n"},
        RefusalCase{"VfoUnknown", "V VFOC\n", none, "RPRT -1\n"},
        RefusalCase{"FreqVfoNamedWithoutFrequency", "F VFOB\n", none, "RPRT -1\n"},
        // The word that follows is a command of its own, and not one known.
        RefusalCase{"FreqUnknownVfoNamed", "F VFOC 7050000\n", none, "RPRT -1\nRPRT -11\n"},
        RefusalCase{"FreqOfMemoryNamed", "F MEM 7050000\n", none, "RPRT -11\n"},
        RefusalCase{"ModeOfMemoryNamed", "M MEM USB 0\n", none, "RPRT -11\n"},
        RefusalCase{"ModeVfoNamedWithoutMode", "\\set_mode VFOB\n", none, "RPRT -1\n"},
        RefusalCase{"FuncVfoNamedWithoutValue", "U VFOA RIT\n", none, "RPRT -1\n"},
        RefusalCase{"VfoCurrentIsAlreadyThere", "V currVFO\n", none, "RPRT 0\n"},
        RefusalCase{"SplitValue", "S 2 VFOB\n", none, "RPRT -1\n"},
        RefusalCase{"SplitTxVfo", "S 1 VFOZ\n", none, "RPRT -1\n"},
        RefusalCase{"PttValue", "T 4\n", none, "RPRT -1\n"},
        RefusalCase{"RitBeyondTheLimit", "J 1271\n", none, "RPRT -1\n"},
        RefusalCase{"XitBeyondTheLimit", "Z -1300\n", none, "RPRT -1\n"},
        // The most negative number has no magnitude of its type: it must not pass as small.
        RefusalCase{"RitMostNegativeNumber", "J -9223372036854775808\n", none, "RPRT -1\n"},
        RefusalCase{"XitMostNegativeNumber", "Z -9223372036854775808\n", none, "RPRT -1\n"},
        RefusalCase{"RitNotANumber", "J 1.5\n", none, "RPRT -1\n"},
        RefusalCase{"MemoryChannelRange", "E 100\n", none, "RPRT -1\n"},
        RefusalCase{"MemoryChannelNegative", "E -1\n", none, "RPRT -1\n"},
        RefusalCase{"VfoOpThisRadioHasNot", "G BAND_UP\n", none, "RPRT -11\n"},
        RefusalCase{"VfoOpUnknown", "G SIDEWAYS\n", none, "RPRT -1\n"},
        RefusalCase{"FuncThisRadioHasNot", "U NB 1\n", none, "RPRT -11\n"},
        RefusalCase{"FuncMissingValue", "U RIT\n", none, "RPRT -1\n"},
        RefusalCase{"SplitFreqOnMemory", "I 14076000\n", onMemory, "RPRT -11\n"},
        RefusalCase{"SplitFreqRange", "I 31000000\n", none, "RPRT -1\n"},
        RefusalCase{"SplitModeOnMemory", "X USB 0\n", onMemory, "RPRT -11\n"},
        RefusalCase{"UnknownShortCommand", "y\n", none, "RPRT -11\n"},
        RefusalCase{"UnknownLongCommand", "\\set_powerstat 0\n", none, "RPRT -11\n"},
        RefusalCase{"UnknownExtended", "+\\get_clock\n", none, "RPRT -11\n"},
        RefusalCase{"LonePrefix", "+\n", none, ""},
        RefusalCase{"LoneBackslash", "\\\n", none, "RPRT -11\n"},
        RefusalCase{"BinaryGarbage", std::string("\x00\xff\x80\x1b[2J", 7) + "\n", none,
                    "RPRT -11\n"},
        RefusalCase{"EmptyLineIsNotAnswered", "\n", none, ""},
        RefusalCase{"BlankLineIsNotAnswered", " \t\r\n", none, ""},
        RefusalCase{"LineOfTheLongestLength", repeat("y", 1024) + "\r\n", none, "RPRT -11\n"},
        RefusalCase{"SetBeforeTheFirstReport", "F 14076000\n",
                    [](RadioStatus& s) { s.known = false; }, "RPRT -5\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- order, holding, closing -------------------------------------------------------------

TEST_F(SessionTest, LinesBehindAWriteWaitAndAreAnsweredInOrder) {
  // The set divides the input. The `f` before it is answered at once; the `f` and `m` after it are
  // held, and so are the `v` and `t` of later calls. The finish then gives the set's own answer
  // first and the four held ones in the order they came.
  EXPECT_EQ(ask("f\nF 14076000\nf\nm\n"), "14074000\n");
  ASSERT_TRUE(session.waiting());
  EXPECT_EQ(ask("v\n"), "") << "held while the write waits, even before it is taken";
  ASSERT_TRUE(session.takeWrite());
  EXPECT_EQ(ask("t\n"), "");
  status.frequency = 14'076'000;
  EXPECT_EQ(finish(0), "RPRT 0\n14076000\nUSB\n2200\nVFOA\n0\n")
      << "the held reads see the status given with the finish";
}

// The set must start at the CR, without waiting to see whether an LF follows: a client that ends
// its lines with CR alone would never send one, and both sides would wait.
TEST_F(SessionTest, ASetEndedByCrAloneWaitsWithTheLinesAfterIt) {
  EXPECT_EQ(ask("F 14076000\rf\rm\r"), "");
  ASSERT_TRUE(session.waiting());
  ASSERT_TRUE(session.takeWrite());
  status.frequency = 14'076'000;
  EXPECT_EQ(finish(0), "RPRT 0\n14076000\nUSB\n2200\n");
}

// Only one write is out at a time. The first finish answers `M` and moves on to `T 1`, which
// becomes the waiting write and holds the `t` behind it; so that finish gives a single `RPRT 0`,
// and the read is answered after the second one.
TEST_F(SessionTest, AHeldWriteWaitsInItsTurn) {
  EXPECT_EQ(ask("M CW 0\nT 1\nt\n"), "");
  ASSERT_EQ(session.takeWrite()->query.command, "MD3;ID;");
  EXPECT_EQ(finish(0), "RPRT 0\n") << "the next write now waits";
  ASSERT_TRUE(session.waiting());
  ASSERT_EQ(session.takeWrite()->query.command, "TX;ID;");
  status.transmitting = true;
  EXPECT_EQ(finish(0), "RPRT 0\n1\n");
}

// Both values equal those of the base status, and both commands go out all the same: the session
// does not drop a set by comparing it with the status.
TEST_F(SessionTest, ASetThatAlreadyHoldsIsStillSent) {
  ask("F 14074000\nM USB 0\n");
  std::optional<RadioWrite> w = session.takeWrite();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->query.command, "FA00014074000;ID;");
  // The mode line is held until the frequency write ends, so without this finish there would be no
  // second write to take.
  finish(0);
  w = session.takeWrite();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->query.command, "MD2;ID;");
}

// A passband of -1 means no change, so the current mode decides: narrow CW stays MD7, whereas the
// table's row that starts from USB gives MD3 for the same line.
TEST_F(SessionTest, CwWithNoPassbandChangeKeepsCwNarrow) {
  status.mode = Mode::kCwn;
  ask("M CW -1\n");
  const std::optional<RadioWrite> w = session.takeWrite();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->query.command, "MD7;ID;");
}

TEST_F(SessionTest, AFailedWriteAnswersItsErrorAndTheSessionGoesOn) {
  ask("T 1\n");
  ASSERT_TRUE(session.takeWrite());
  // The code given to the finish picks the answer: kTimedOut becomes -5 here and kRejected becomes
  // -9 below. Neither ends the session.
  EXPECT_EQ(finish(kTimedOut), "RPRT -5\n");
  ask("+F 14076000\nf\n");
  ASSERT_TRUE(session.takeWrite());
  // The `f` held behind the failed set is still answered, and with the old 14074000, since the
  // answer comes from the status and not from the value that was asked for.
  EXPECT_EQ(finish(kRejected), "set_freq: 14076000\nRPRT -9\n14074000\n");
  ask(";T 0\n");
  // Finished without takeWrite before it: the answer depends on the write waiting, not on its
  // having been taken.
  EXPECT_EQ(finish(0), "set_ptt: 0;RPRT 0\n");
}

// An `RPRT 0` that belongs to no command would shift the pairing for a client that matches answers
// to commands by order, so a stray finish must give no text.
TEST_F(SessionTest, WriteFinishedWithoutAWriteChangesNothing) {
  EXPECT_EQ(finish(0), "");
  EXPECT_EQ(ask("f\n"), "14074000\n");
}

// Pieces are joined until a line end comes. `\get_` alone gives nothing, and `freq` with its CR
// completes the command. The LF that arrives next is an empty line, so it gives no answer, and the
// `m` after it waits for its own end.
TEST_F(SessionTest, LinesArriveInPieces) {
  EXPECT_EQ(ask("\\get_"), "");
  EXPECT_EQ(ask("freq\r"), "14074000\n");
  EXPECT_EQ(ask("\nm"), "") << "the LF of a CR LF split between reads";
  EXPECT_EQ(ask("\n"), "USB\n2200\n");
}

// `q` is answered before the close is asked for. What follows it is dropped, both in the same
// buffer and in later calls, so the last `f` gives nothing.
TEST_F(SessionTest, QuitAnswersAndClosesIgnoringTheRest) {
  EXPECT_EQ(ask("f\nq\nf\n"), "14074000\nRPRT 0\n");
  EXPECT_TRUE(session.wantsClose());
  EXPECT_EQ(ask("f\n"), "");
}

TEST_F(SessionTest, LongQuitCloses) {
  ask("\\quit\n");
  EXPECT_TRUE(session.wantsClose());
}

// The length is counted across calls: 1000 bytes are under the limit of 1024, and 100 more make
// 1100. Waiting for a line end would let a client that never sends one fill the buffer. The `f`
// ahead of the long line has already been answered by then.
TEST_F(SessionTest, AnOverlongLineClosesAtOnceAfterTheLinesBeforeIt) {
  EXPECT_EQ(ask("f\n" + repeat("F", 1000)), "14074000\n");
  EXPECT_FALSE(session.wantsClose());
  EXPECT_EQ(ask(repeat("F", 100)), "") << "no line end needed to see it is too long";
  EXPECT_TRUE(session.wantsClose());
  // Once closing, the session ignores even a line end that would complete the long line, and the
  // good command behind it.
  EXPECT_EQ(ask("\nf\n"), "");
}

// One byte over the limit. Together with the table row of 1024 bytes, which is answered, this
// fixes the limit from both sides.
TEST_F(SessionTest, A1025ByteLineCloses) {
  EXPECT_EQ(ask(repeat("x", 1025) + "\n"), "");
  EXPECT_TRUE(session.wantsClose());
}

// Bytes held behind a write are not split into lines yet, so 2000 of them do not close the session
// at once. The finish first answers the set and then reaches the long line, so the client still
// learns how its command ended.
TEST_F(SessionTest, AnOverlongLineBehindAWriteClosesOnceItsTurnComes) {
  ask("T 1\n" + repeat("x", 2000));
  EXPECT_FALSE(session.wantsClose());
  status.transmitting = true;
  EXPECT_EQ(finish(0), "RPRT 0\n");
  EXPECT_TRUE(session.wantsClose());
}

TEST_F(SessionTest, TooMuchHeldBehindAWriteCloses) {
  // 64 KiB may wait behind a write; a byte more closes the session.
  ask("T 1\n");
  // Each round adds 4 bytes, so the 16384 rounds hold exactly 65536. The session is still open
  // after that, which shows that the `T 1` line itself is not part of the count.
  for (std::size_t held = 0; held < 64 * 1024; held += 4) ask("f\nf\n");
  EXPECT_FALSE(session.wantsClose());
  // The one byte over the limit. It closes the session at once, although the write is still
  // waiting and the byte ends no line.
  ask("f");
  EXPECT_TRUE(session.wantsClose());
}

// ---- the answers of Hamlib's rigctld ------------------------------------------------------

// Each row: what a client of today sends, and the bytes Hamlib's rigctld (4.5.4, its TS-440
// backend on the same simulated radio) answered it, byte for byte. A set in a row is finished
// with 0 as the radio answers it. The radio: VFO A 14.074 MHz USB, VFO B 7.074 MHz LSB.
struct HamlibCase {
  const char* name;
  std::string line;
  std::string answer;
};

class HamlibShapeTest : public SessionTest, public ::testing::WithParamInterface<HamlibCase> {};

// The reads ahead of the first set are answered by ask; the loop then finishes each write as it
// comes up, and a finish may bring up the next one. `F 14074000 M USB 2400` goes round twice and
// gives two `RPRT 0`. The status is not changed by the sets, so reads behind them still tell the
// base values.
TEST_P(HamlibShapeTest, AnswersAsHamlibsRigctld) {
  const HamlibCase& c = GetParam();
  std::string out = ask(c.line);
  while (session.takeWrite()) out += finish(0);
  EXPECT_EQ(out, c.answer);
}

// Blanks separate commands on one line, and a form prefix holds for the next command only: in `+f
// m` the mode is answered plainly. In `f ; m` the prefix stands alone and applies to `m`. The
// separator stands between the parts of an answer, but its last line always ends in LF. Some
// answers break the pattern and must stay so: `+\chk_vfo` has no RPRT, `\get_lock_mode` has one
// even in plain form, and `\set_vfo_opt 1` is refused with -11 yet turns the next `\chk_vfo` to 1.
INSTANTIATE_TEST_SUITE_P(
    Hamlib, HamlibShapeTest,
    ::testing::Values(
        // The NET client's open and calls (4.5 to 4.7).
        HamlibCase{"ChkVfo", "\\chk_vfo\n", "0\n"},
        HamlibCase{"ChkVfoPlus", "+\\chk_vfo\n", "ChkVFO: 0\n"},
        HamlibCase{"PowerStat", "\\get_powerstat\n", "1\n"},
        HamlibCase{"PowerStatPlus", "+\\get_powerstat\n",
                   "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
        HamlibCase{"LockMode", "\\get_lock_mode\n", "0\nRPRT 0\n"},
        HamlibCase{"LockModePlus", "+\\get_lock_mode\n", "get_lock_mode:\nLocked: 0\nRPRT 0\n"},
        HamlibCase{"LockModeSemicolon", ";\\get_lock_mode\n", "get_lock_mode:;Locked: 0\nRPRT 0\n"},
        // WSJT-X's polls and sets.
        HamlibCase{"Vfo", "v\n", "VFOA\n"}, HamlibCase{"Split", "s\n", "0\nVFOA\n"},
        HamlibCase{"SplitPlus", "+s\n", "get_split_vfo:\nSplit: 0\nTX VFO: VFOA\nRPRT 0\n"},
        HamlibCase{"Freq", "f\n", "14074000\n"},
        HamlibCase{"FreqComma", ",f\n", "get_freq:,Frequency: 14074000,RPRT 0\n"},
        HamlibCase{"FreqBar", "|f\n", "get_freq:|Frequency: 14074000|RPRT 0\n"},
        HamlibCase{"Mode", "m\n", "USB\n2200\n"}, HamlibCase{"Ptt", "t\n", "0\n"},
        HamlibCase{"PttPlus", "+t\n", "get_ptt:\nPTT: 0\nRPRT 0\n"},
        HamlibCase{"SplitFreq", "i\n", "7074000\n"},
        HamlibCase{"SplitFreqPlus", "+i\n", "get_split_freq:\nTX Frequency: 7074000\nRPRT 0\n"},
        HamlibCase{"SetFreq", "F 14074000\n", "RPRT 0\n"},
        HamlibCase{"SetFreqPlus", "+F 14074000\n", "set_freq: 14074000\nRPRT 0\n"},
        HamlibCase{"SetFreqSemicolon", ";F 14074000\n", "set_freq: 14074000;RPRT 0\n"},
        HamlibCase{"SetModePlus", "+M USB 2400\n", "set_mode: USB 2400\nRPRT 0\n"},
        HamlibCase{"SetModeThisRadioHasNotPlus", "+M PKTUSB 2400\n",
                   "set_mode: PKTUSB 2400\nRPRT -1\n"},
        HamlibCase{"PttOffPlus", "+T 0\n", "set_ptt: 0\nRPRT 0\n"},
        // CQRLOG: its VFO check and its compound poll, every 500 ms.
        HamlibCase{"CompoundPoll", "+f +m +v\n",
                   "get_freq:\nFrequency: 14074000\nRPRT 0\nget_mode:\nMode: USB\nPassband: "
                   "2200\nRPRT 0\nget_vfo:\nVFO: VFOA\nRPRT 0\n"},
        HamlibCase{"CompoundPlain", "f m v\n", "14074000\nUSB\n2200\nVFOA\n"},
        HamlibCase{"CompoundSemicolon", ";f ;m ;v\n",
                   "get_freq:;Frequency: 14074000;RPRT 0\nget_mode:;Mode: USB;Passband: "
                   "2200;RPRT 0\nget_vfo:;VFO: VFOA;RPRT 0\n"},
        HamlibCase{"FormOnlyForItsCommand", "+f m\n",
                   "get_freq:\nFrequency: 14074000\nRPRT 0\nUSB\n2200\n"},
        HamlibCase{"FormAsAWordOfItsOwn", "f ; m\n",
                   "14074000\nget_mode:;Mode: USB;Passband: 2200;RPRT 0\n"},
        HamlibCase{"SetsOnOneLine", "F 14074000 M USB 2400\n", "RPRT 0\nRPRT 0\n"},
        // gpredict.
        HamlibCase{"SetVfoOpt", "\\set_vfo_opt 1\n\\chk_vfo\n", "RPRT -11\n1\n"},
        HamlibCase{"SetVfoOptPlus", "+\\set_vfo_opt 0\n", "set_vfo_opt: 0\nRPRT -11\n"},
        HamlibCase{"SetSplitFreq", "I 14076000\n", "RPRT 0\n"},
        HamlibCase{"SetSplitFreqPlus", "+I 14076000\n", "set_split_freq: 14076000\nRPRT 0\n"},
        HamlibCase{"SplitOnB", "S 1 VFOB\n", "RPRT 0\n"},
        HamlibCase{"SplitOnBPlus", "+S 1 VFOB\n", "set_split_vfo: 1 VFOB\nRPRT 0\n"},
        // Log4OM.
        HamlibCase{"VfoInfo", "\\get_vfo_info VFOA\n", "14074000\nUSB\n2200\n0\n0\n"},
        HamlibCase{"VfoInfoPlus", "+\\get_vfo_info VFOA\n",
                   "get_vfo_info: VFOA\nFreq: 14074000\nMode: USB\nWidth: 2200\nSplit: "
                   "0\nSatMode: 0\nRPRT 0\n"},
        HamlibCase{"VfoInfoSemicolon", ";\\get_vfo_info VFOB\n",
                   "get_vfo_info: VFOB;Freq: 7074000;Mode: LSB;Width: 2200;Split: 0;SatMode: "
                   "0;RPRT 0\n"},
        // The VFO list, as Hamlib's (without the stray byte it puts after it).
        HamlibCase{"VfoList", "\\get_vfo_list\n", "VFOA VFOB MEM \n"},
        HamlibCase{"VfoListPlus", "+\\get_vfo_list\n",
                   "get_vfo_list:\nVFOs: VFOA VFOB MEM \nRPRT 0\n"},
        HamlibCase{"VfoOpThisRadioHasNotPlus", "+G CPY\n", "vfo_op: CPY\nRPRT -11\n"},
        HamlibCase{"FuncPlus", "+U RIT 0\n", "set_func: RIT 0\nRPRT 0\n"},
        HamlibCase{"MemoryPlus", "+e\n", "get_mem:\nMemory#: 3\nRPRT 0\n"},
        HamlibCase{"QuitPlus", "+q\n", "RPRT 0\n"},
        // Commands of Hamlib's that this radio cannot serve; gpredict's AOS is set_trn to it.
        HamlibCase{"Level", "l STRENGTH\n", "RPRT -1\n"},
        HamlibCase{"LevelPlus", "+\\get_level STRENGTH\n", "get_level: STRENGTH\nRPRT -1\n"},
        HamlibCase{"LevelThenFreq", "l STRENGTH f\n", "RPRT -1\n14074000\n"},
        HamlibCase{"DcdPlus", "+\\get_dcd\n", "get_dcd:\nRPRT -11\n"},
        HamlibCase{"Info", "\\get_info\n", "None\n"}, HamlibCase{"Aos", "AOS\n", "RPRT -18\n"},
        HamlibCase{"FormsAlone", ";;;\n", ""}),
    [](const ::testing::TestParamInfo<HamlibCase>& info) { return std::string(info.param.name); });

// The normal width is given in kHz with four decimals and the others in Hz with one, so 2200 reads
// 2.2000 kHz and 500 reads 500.0 Hz. A width the mode does not have reads 0.0; only CW has a
// narrow one. The fields are divided by tabs, and the whole text is compared, blanks included.
TEST_F(SessionTest, ModesAndBandwidthsAsHamlibListsThem) {
  EXPECT_EQ(ask("\\get_modes\n"),
            "AM CW USB LSB RTTY FM\nBandwidths:\n"
            "\tAM\tNormal: 6.0000 kHz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n"
            "\tCW\tNormal: 2.2000 kHz,\tNarrow: 500.0 Hz,\tWide: 0.0 Hz\n"
            "\tUSB\tNormal: 2.2000 kHz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n"
            "\tLSB\tNormal: 2.2000 kHz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n"
            "\tRTTY\tNormal: 2.2000 kHz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n"
            "\tFM\tNormal: 12.0000 kHz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n");
}

TEST_F(SessionTest, DumpCapsEndsInItsReportInEitherForm) {
  const std::string plain = ask("\\dump_caps\n");
  // rfind with position 0 looks at the start of the text only, so a result of 0 means that the
  // text begins with this line.
  EXPECT_EQ(plain.rfind("Caps dump for model: 2002\n", 0), 0u);
  EXPECT_NE(plain.find("\nCan set Split VFO:\tY\n"), std::string::npos);
  EXPECT_NE(plain.find("\n\t100000 Hz - 30000000 Hz\n"), std::string::npos) << "the range";
  // The last seven characters are `RPRT 0` and its LF. This command ends in a report even in plain
  // form, which is why the extended form below adds the header and nothing more.
  EXPECT_EQ(plain.substr(plain.size() - 7), "RPRT 0\n");
  EXPECT_EQ(ask("+\\dump_caps\n"), "dump_caps:\n" + plain);
}

// The split at a set falls within a line as well: `f` is answered, `m` waits although it came in
// the same line, and it is answered before the `v` of the next line.
TEST_F(SessionTest, TheRestOfALineWaitsBehindItsWrite) {
  EXPECT_EQ(ask("f F 14076000 m\nv\n"), "14074000\n");
  ASSERT_TRUE(session.waiting());
  ASSERT_TRUE(session.takeWrite());
  EXPECT_EQ(finish(0), "RPRT 0\nUSB\n2200\nVFOA\n");
}

TEST_F(SessionTest, QuitIsTheClientsOwnClose) {
  // Two sets of answers are due at the finish: `RPRT 0` for the keying and another for `q`.
  // Closing as soon as `q` arrived would lose the first.
  ask("T 1\nq\n");
  ASSERT_TRUE(session.takeWrite());
  EXPECT_FALSE(session.wantsClose()) << "q waits its turn";
  EXPECT_EQ(finish(0), "RPRT 0\nRPRT 0\n");
  EXPECT_TRUE(session.wantsClose());
  EXPECT_TRUE(session.quitAsked());
  // A second session for the contrast: both end up wanting to close, and only quitAsked tells a
  // client that said goodbye from one that was cut off for a line of 2000 bytes.
  Session dropped(ClientAccess::kAll, kHf);
  dropped.receive(repeat("x", 2000), status);
  EXPECT_TRUE(dropped.wantsClose());
  EXPECT_FALSE(dropped.quitAsked()) << "closed by the server, not asked";
}

// ---- what the operator lets clients do ---------------------------------------------------

TEST(SessionAccessTest, TuneRefusesOnlyKeyingAndReadRefusesEveryWrite) {
  struct Case {
    ClientAccess access;
    const char* line;
    /// The answer at once; "" when the write is sent (and the answer waits for it).
    const char* answer;
  };
  // With kTune the values that key the radio, 1 and 3, are refused with -22, while `T 0` passes,
  // so such a client can still end a transmission. With kRead even `T 0` is refused. The value is
  // checked before the right to send it: `F 1` gets -1 and not -22.
  const Case cases[] = {
      {ClientAccess::kTune, "T 1\n", "RPRT -22\n"},
      {ClientAccess::kTune, "+\\set_ptt 3\n", "set_ptt: 3\nRPRT -22\n"},
      {ClientAccess::kTune, "T 0\n", ""},
      {ClientAccess::kTune, "F 7074000\n", ""},
      {ClientAccess::kTune, "M CW 500\n", ""},
      {ClientAccess::kRead, "F 7074000\n", "RPRT -22\n"},
      {ClientAccess::kRead, "T 0\n", "RPRT -22\n"},
      {ClientAccess::kRead, "V VFOB\n", "RPRT -22\n"},
      {ClientAccess::kRead, "J 100\n", "RPRT -22\n"},
      {ClientAccess::kRead, "f t\n", "14074000\n0\n"},
      {ClientAccess::kRead, "F 1\n", "RPRT -1\n"},  // a bad value is still told as one
      {ClientAccess::kAll, "T 1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new session for each row, both for its access and because a write left waiting by one row
    // would hold the line of the next.
    Session session(c.access, kHf);
    session.receive(c.line, baseStatus());
    EXPECT_EQ(session.takeOutput(), c.answer);
    // An empty answer and a write go together: either the line is answered at once and nothing is
    // sent, or it is sent and the answer waits.
    EXPECT_EQ(session.takeWrite().has_value(), std::string_view(c.answer).empty());
  }
}

// Declared here because the tests below use it ahead of its definition.
std::vector<std::string> lines(const std::string& text);

// ---- the model -------------------------------------------------------------------------

TEST(SessionModelTest, FrequenciesAndChannelsAreTakenAsTheModelHoldsThem) {
  // A 2 m radio, whose range of 144 to 148 MHz shares nothing with that of the HF radio. The same
  // frequency can thus be accepted with one model and refused with the other.
  Session session(ClientAccess::kAll, &cat::modelFacts(Model::kTs711));
  RadioStatus s = baseStatus();
  session.receive("F 145500000\n", s);
  const std::optional<RadioWrite> w = session.takeWrite();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->query.command, "FA00145500000;ID;");
  session.writeFinished(0, s);
  // Throws away the `RPRT 0` of the first set, so that the next comparison sees the three refusals
  // alone.
  session.takeOutput();
  // Each value misses a limit of this model: 14.074 MHz is below its range, 440 MHz is above it,
  // also by way of the split frequency, and channel 100 is past the last one, 99.
  session.receive("F 14074000\nI 440000000\nE 100\n", s);
  EXPECT_EQ(session.takeOutput(), "RPRT -1\nRPRT -1\nRPRT -1\n");
  // Changes the model of a running session. 145.5 MHz, which the first line of this test could
  // set, is now above the 30 MHz end of the range.
  session.setModel(cat::modelFacts(Model::kTs440));
  session.receive("F 145500000\n", s);
  EXPECT_EQ(session.takeOutput(), "RPRT -1\n") << "the model set later holds";
  // Built without a model. The status still says the radio has reported, so the refusal is -1 for
  // the value and not the -5 given before the first report.
  Session unknown;
  unknown.receive("F 14074000\n", s);
  EXPECT_EQ(unknown.takeOutput(), "RPRT -1\n") << "no range before the model is known";
}

/// The lines of a text from the one that starts with `first` up to the next that starts with
/// `end` (neither included).
std::vector<std::string> between(const std::string& text, const std::string& first,
                                 const std::string& end) {
  // The order of the three checks in the loop leaves out both border lines: the end is tested
  // before a line is kept, and `inside` is set only after the keeping step, so the first line
  // itself is skipped. An `end` line ahead of `first` is ignored. Without `first` the result is
  // empty; without `end` it runs to the end of the text.
  std::vector<std::string> out;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && line.rfind(end, 0) == 0) break;
    if (inside) out.push_back(line);
    if (line.rfind(first, 0) == 0) inside = true;
  }
  return out;
}

// What a client is told of each model: Hamlib's model number and name for it, the range it
// receives, the bands it transmits on (with their power, non-AM and AM), as Hamlib's rigctld
// -m N reports the model's ranges.
TEST(DescriptionTest, DumpStateAndDumpCapsDescribeTheModelThatIdentifiedItself) {
  // One model with what both dump commands must say of it. The two lay out the transmit bands
  // differently, so each has its own field.
  struct Case {
    Model model;
    const char* number;
    const char* name;
    const char* version;
    std::string receive;                ///< \dump_state's receive range
    std::vector<std::string> transmit;  ///< \dump_caps' transmit ranges
    std::string firstTransmit;          ///< \dump_state's first two transmit lines
  };
  // The nine bands shared by the HF rows, as `\dump_caps` writes them, one line for each.
  // `\dump_state` gives each band twice, once for AM and once for the other modes.
  const std::vector<std::string> hf = {
      "\t1800000 Hz - 1999999 Hz",   "\t3500000 Hz - 3999999 Hz",   "\t7000000 Hz - 7300000 Hz",
      "\t10100000 Hz - 10150000 Hz", "\t14000000 Hz - 14350000 Hz", "\t18068000 Hz - 18168000 Hz",
      "\t21000000 Hz - 21450000 Hz", "\t24890000 Hz - 24990000 Hz", "\t28000000 Hz - 29700000 Hz"};
  // A range row holds the two ends, a mask of modes, the lowest and highest power, and two more
  // masks. Mask 0x3f is all six modes, split for transmitting into 0x3e without AM and 0x1 for AM
  // alone, since AM has its own power limits. Receive rows carry -1 for both powers. The unknown
  // model is told with the transmit bands of the TS-440S but a receive range from 1 to 99999999999
  // Hz.
  const Case cases[] = {
      {Model::kTs711,
       "2006",
       "TS-711",
       "pelta (Kenwood TS-711)",
       "144000000.000000 148000000.000000 0x3f -1 -1 0x10000003 0x0",
       {"\t144000000 Hz - 148000000 Hz"},
       "144000000.000000 148000000.000000 0x3e 5000 25000 0x10000003 0x0\n"
       "144000000.000000 148000000.000000 0x1 5000 25000 0x10000003 0x0\n"},
      {Model::kTs811,
       "2008",
       "TS-811",
       "pelta (Kenwood TS-811)",
       "430000000.000000 450000000.000000 0x3f -1 -1 0x10000003 0x0",
       {"\t430000000 Hz - 450000000 Hz"},
       "430000000.000000 450000000.000000 0x3e 5000 25000 0x10000003 0x0\n"
       "430000000.000000 450000000.000000 0x1 5000 25000 0x10000003 0x0\n"},
      {Model::kTs940, "2011", "TS-940S", "pelta (Kenwood TS-940S)",
       "100000.000000 30000000.000000 0x3f -1 -1 0x10000003 0x0", hf,
       "1800000.000000 1999999.000000 0x3e 5000 250000 0x10000003 0x0\n"
       "1800000.000000 1999999.000000 0x1 4000 140000 0x10000003 0x0\n"},
      {Model::kTs440, "2002", "TS-440S", "pelta (Kenwood TS-440S)",
       "100000.000000 30000000.000000 0x3f -1 -1 0x10000003 0x0", hf,
       "1800000.000000 1999999.000000 0x3e 5000 200000 0x10000003 0x0\n"
       "1800000.000000 1999999.000000 0x1 2000 110000 0x10000003 0x0\n"},
      {Model::kTs140, "2025", "TS-140S", "pelta (Kenwood TS-140S)",
       "100000.000000 30000000.000000 0x3f -1 -1 0x10000003 0x0", hf,
       "1800000.000000 1999999.000000 0x3e 5000 100000 0x10000003 0x0\n"
       "1800000.000000 1999999.000000 0x1 2000 40000 0x10000003 0x0\n"},
      // A digit the table does not know: told as before, and said to be so.
      {Model::kUnknown, "2002", "TS-440S",
       "pelta (Kenwood of a model it does not know, told as the TS-440S)",
       "1.000000 99999999999.000000 0x3f -1 -1 0x10000003 0x0", hf,
       "1800000.000000 1999999.000000 0x3e 5000 200000 0x10000003 0x0\n"
       "1800000.000000 1999999.000000 0x1 2000 110000 0x10000003 0x0\n"},
  };
  for (const Case& c : cases) {
    const cat::ModelFacts& model = cat::modelFacts(c.model);
    SCOPED_TRACE(std::string(model.name));
    Session session(ClientAccess::kAll, &model);
    session.receive("\\dump_state\n", baseStatus());
    const std::string state = session.takeOutput();
    const std::vector<std::string> l = lines(state);
    // The lines are read by index below, up to l[5], so a shorter answer has to stop the test
    // here.
    ASSERT_GT(l.size(), 5u);
    EXPECT_EQ(l[1], c.number);
    EXPECT_EQ(l[3], c.receive);
    // A row of seven zeros ends the list of receive ranges. Finding it right after l[3] shows that
    // there is just one range, and that the transmit rows start at l[5].
    EXPECT_EQ(l[4], "0 0 0 0 0 0 0");
    // Starts at the first transmit line and takes as many characters as the expected text has, so
    // the two rows of the first band are compared at once, with their line ends.
    EXPECT_EQ(state.substr(state.find(l[5]), c.firstTransmit.size()), c.firstTransmit);
    // The LF in front makes the key match only at the start of a line, and the one behind it keeps
    // a longer value from passing.
    EXPECT_NE(state.find(std::string("\nrig_model=") + c.number + "\n"), std::string::npos);
    EXPECT_NE(state.find(std::string("\nrigctld_version=") + c.version + "\n"), std::string::npos);
    EXPECT_NE(state.find("\ntimeout=14800\n"), std::string::npos)
        << "the longest write: 2 s, and 0.1 s for each of its 128 sets";

    session.receive("\\dump_caps\n", baseStatus());
    const std::string caps = session.takeOutput();
    EXPECT_EQ(
        caps.rfind(
            std::string("Caps dump for model: ") + c.number + "\nModel name:\t" + c.name + "\n", 0),
        0u);
    // Only the band lines between the two headings are compared, so the list must match in full
    // and in order.
    EXPECT_EQ(between(caps, "TX ranges:", "Tuning steps:"), c.transmit);
    EXPECT_EQ(between(caps, "Memories:", "RX ranges:"),
              std::vector<std::string>{"\t0..99:   \tMEM"});
  }
}

TEST(DescriptionTest, BeforeTheRadioIdentifiedItselfNoRangeIsTold) {
  Session session;
  // Both commands are answered although the status is a default one with no report in it and the
  // session has no model.
  session.receive("\\dump_state\n\\dump_caps\n", RadioStatus{});
  const std::string out = session.takeOutput();
  // The model number is told even so. The two rows of zeros are the ends of an empty receive list
  // and an empty transmit list; a client that reads the lists row by row needs both ends to keep
  // its place.
  EXPECT_EQ(out.rfind("1\n2002\n0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n", 0), 0u) << out;
  EXPECT_NE(out.find("\nrigctld_version=pelta (Kenwood, not identified yet)\n"), std::string::npos);
  EXPECT_NE(out.find("\nRX ranges:\nTX ranges:\nTuning steps:"), std::string::npos);
}

// ---- \dump_state -------------------------------------------------------------------------

std::vector<std::string> lines(const std::string& text) {
  // getline drops the LF, and a final LF adds no empty line, so the last element is the last line
  // with text. The test of `done` below counts on that.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One range row of `\dump_state`, kept without its power, VFO and antenna columns. `modes` is
// unsigned long long to match the %llx it is read with.
struct Range {
  double low, high;
  unsigned long long modes;
};

TEST(DumpStateTest, DescribesTheTs440InTheLayoutHamlibClientsRead) {
  Session session(ClientAccess::kAll, kHf);
  RadioStatus unknown;  // answered before the radio is heard from, too
  session.receive("\\dump_state\n", unknown);
  const std::string text = session.takeOutput();
  const std::vector<std::string> l = lines(text);
  ASSERT_GT(l.size(), 10u);
  EXPECT_EQ(l[0], "1") << "protocol version";
  EXPECT_EQ(l[1], "2002") << "Hamlib's model number of the TS-440S";
  // Skips the three single lines at the top and stands on the first receive range. From here on
  // `i` is the one place in the answer that all the steps share, so they must run in the order of
  // the layout.
  std::size_t i = 3;
  // Reads one list from `i` up to its row of zeros and leaves `i` on the line after that row. The
  // first call therefore gives the receive ranges, and the second, starting where it stopped, the
  // transmit ranges.
  auto readRanges = [&] {
    std::vector<Range> out;
    for (; i < l.size(); ++i) {
      // Zeroed first, so a line of which sscanf can read nothing counts as the end of the list
      // instead of as a range of leftover values. The check on 7 fields reports it.
      Range r{};
      int lowPower = 0, highPower = 0;
      unsigned vfo = 0, ant = 0;
      EXPECT_EQ(std::sscanf(l[i].c_str(), "%lf %lf %llx %d %d %x %x", &r.low, &r.high, &r.modes,
                            &lowPower, &highPower, &vfo, &ant),
                7)
          << l[i];
      if (r.low == 0 && r.high == 0) break;
      out.push_back(r);
    }
    // Steps over the row of zeros, which the break leaves `i` on.
    ++i;
    return out;
  };
  const std::vector<Range> rx = readRanges();
  ASSERT_EQ(rx.size(), 1u);
  EXPECT_EQ(rx[0].low, 100e3);
  EXPECT_EQ(rx[0].high, 30e6);
  EXPECT_EQ(rx[0].modes, 0x3fu) << "AM CW USB LSB RTTY FM";
  const std::vector<Range> tx = readRanges();
  ASSERT_EQ(tx.size(), 18u) << "nine bands, AM apart";
  // Each transmit range has to lie within the single receive range, from 100 kHz to 30 MHz.
  for (const Range& r : tx) {
    EXPECT_GE(r.low, rx[0].low);
    EXPECT_LE(r.high, rx[0].high);
  }
  // The bands come in rising order, so the first row starts the 160 m band and the last one ends
  // the 10 m band.
  EXPECT_EQ(tx.front().low, 1.8e6);
  EXPECT_EQ(tx.back().high, 29.7e6);
  EXPECT_EQ(l[i], "0x3f 10") << "the 10 Hz step";
  EXPECT_EQ(l[i + 1], "0 0");
  // Past the tuning step and the `0 0` that ends that list, to the first filter.
  i += 2;
  std::vector<std::string> filters;
  for (; l[i] != "0 0"; ++i) filters.push_back(l[i]);
  // Each row is a mask of modes and a width in Hz. With 0x1 AM, 0x2 CW, 0x4 USB, 0x8 LSB, 0x10
  // RTTY and 0x20 FM, the mask 0x1e is CW, USB, LSB and RTTY together (2 + 4 + 8 + 16). CW comes a
  // second time with its narrow 500.
  EXPECT_EQ(filters, (std::vector<std::string>{"0x1e 2200", "0x2 500", "0x1 6000", "0x20 12000"}));
  // The filter loop stopped on the closing `0 0` without stepping over it, so the limits are one
  // and two lines further on.
  EXPECT_EQ(l[i + 1], "1270") << "RIT";
  EXPECT_EQ(l[i + 2], "1270") << "XIT";
  EXPECT_EQ(l.back(), "done");
  // Looks up a `key=value` line and returns the value. The `=` is part of the match, so a longer
  // key that starts the same is not taken for this one. A missing key gives `(none)`, which then
  // shows up in the failed comparison.
  auto setting = [&](const std::string& key) {
    for (const std::string& line : l) {
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return std::string("(none)");
  };
  EXPECT_EQ(setting("ptt_type"), "0x1") << "the radio keys on a CAT command";
  EXPECT_EQ(setting("vfo_ops"), "0x60") << "UP and DOWN";
  EXPECT_EQ(setting("targetable_vfo"), "0x1") << "the frequency only: FA and FB, not the mode";
}

}  // namespace
}  // namespace pelta::rigctld
