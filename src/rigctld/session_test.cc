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

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

class SessionTest : public ::testing::Test {
 protected:
  /// Sends `bytes` and returns what the session answered at once.
  std::string ask(std::string_view bytes) {
    session.receive(bytes, status);
    return session.takeOutput();
  }
  /// Ends the waiting write with `code`, the status then being `status`.
  std::string finish(int code) {
    session.writeFinished(code, status);
    return session.takeOutput();
  }

  RadioStatus status = baseStatus();
  Session session;
};

// ---- reads -------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  const char* line;
  Tweak tweak;
  const char* answer;
};

class ReadTest : public SessionTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, AnswersAtOnceFromTheStatus) {
  const ReadCase& c = GetParam();
  if (c.tweak) c.tweak(status);
  EXPECT_EQ(ask(c.line), c.answer);
  EXPECT_FALSE(session.takeWrite());
  EXPECT_FALSE(session.waiting());
}

const Tweak none;

void onB(RadioStatus& s) {
  s.function = Function::kVfoB;
  s.frequency = s.vfoB;
  s.mode = Mode::kLsb;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadTest,
    ::testing::Values(
        ReadCase{"Freq", "f\n", none, "14074000\n"},
        ReadCase{"FreqLong", "\\get_freq\n", none, "14074000\n"},
        ReadCase{"FreqCrLf", "f\r\n", none, "14074000\n"},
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
        ReadCase{"ModeOfVfoBNotSeenYet", "m VFOB\n", [](RadioStatus& s) { s.vfoBMode.reset(); },
                 "RPRT -11\n"},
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
                 "RPRT -11\n"},
        ReadCase{"RitFunction", "u RIT\n", [](RadioStatus& s) { s.ritOn = true; }, "1\n"},
        ReadCase{"XitFunction", "u XIT\n", none, "0\n"},
        ReadCase{"LockIsNotReadable", "u LOCK\n", none, "RPRT -11\n"},
        ReadCase{"PowerStat", "\\get_powerstat\n", none, "1\n"},
        ReadCase{"LockMode", "\\get_lock_mode\n", none, "0\n"},
        ReadCase{"ChkVfo", "\\chk_vfo\n", none, "CHKVFO 0\n"},
        ReadCase{"ChkVfoExtended", "+\\chk_vfo\n", none, "ChkVFO: 0\n"},
        ReadCase{"BeforeTheFirstReportReadsTimeOut", "f\n", [](RadioStatus& s) { s.known = false; },
                 "RPRT -5\n"},
        ReadCase{"BeforeTheFirstReportChkVfoAnswers", "\\chk_vfo\n",
                 [](RadioStatus& s) { s.known = false; }, "CHKVFO 0\n"},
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
  Tweak before;
  const char* command;
  /// The change the radio reports once done; empty: the write confirms on the first report.
  Tweak done;
};

class WriteTest : public SessionTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, SendsTheCatCommandAndConfirmsOnTheChange) {
  const WriteCase& c = GetParam();
  if (c.before) c.before(status);
  EXPECT_EQ(ask(c.line), "") << "a set is answered once its write finished";
  std::optional<RadioWrite> w = session.takeWrite();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->command, c.command);
  EXPECT_FALSE(session.takeWrite()) << "taken once";
  if (c.done) {
    ASSERT_TRUE(w->confirmed);
    EXPECT_FALSE(w->confirmed(status)) << "the unchanged radio does not confirm it";
    RadioStatus after = status;
    c.done(after);
    EXPECT_TRUE(w->confirmed(after));
  } else {
    EXPECT_FALSE(w->confirmed);
  }
  EXPECT_EQ(finish(0), "RPRT 0\n");
  EXPECT_FALSE(session.waiting());
}

auto onMemory = [](RadioStatus& s) { s.function = Function::kMemory; };

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteTest,
    ::testing::Values(
        WriteCase{"FreqOnA", "F 14076000\n", none, "FA00014076000;IF;",
                  [](RadioStatus& s) { s.frequency = 14'076'000; }},
        WriteCase{"FreqAsTheNetClientSendsIt", "F 14076000.000000\n", none, "FA00014076000;IF;",
                  [](RadioStatus& s) { s.frequency = 14'076'000; }},
        WriteCase{"FreqLongNoBlank", "\\set_freq 3573000\n", none, "FA00003573000;IF;",
                  [](RadioStatus& s) { s.frequency = 3'573'000; }},
        WriteCase{"FreqShortNoBlank", "F7074000\n", none, "FA00007074000;IF;",
                  [](RadioStatus& s) { s.frequency = 7'074'000; }},
        WriteCase{"FreqOnB", "F 21074000\n", onB, "FB00021074000;IF;",
                  [](RadioStatus& s) { s.frequency = 21'074'000; }},
        // A VFO named: FA or FB sets its frequency without selecting it. The report shows the
        // selected VFO only, so the first report after it confirms it.
        WriteCase{"FreqOfVfoBNamedWhileOnA", "F VFOB 7050000\n", none, "FB00007050000;IF;",
                  nullptr},
        WriteCase{"FreqOfVfoBNamedLong", "\\set_freq VFOB 7050000.000000\n", none,
                  "FB00007050000;IF;", nullptr},
        WriteCase{"FreqOfVfoANamedWhileOnB", "F VFOA 21074000\n", onB, "FA00021074000;IF;",
                  nullptr},
        WriteCase{"FreqOfVfoBNamedWhileOnMemory", "F VFOB 7050000\n", onMemory, "FB00007050000;IF;",
                  nullptr},
        WriteCase{"FreqOfTheSelectedVfoNamed", "F VFOA 14076000\n", none, "FA00014076000;IF;",
                  [](RadioStatus& s) { s.frequency = 14'076'000; }},
        WriteCase{"FreqOfCurrVfo", "F currVFO 21074000\n", onB, "FB00021074000;IF;",
                  [](RadioStatus& s) { s.frequency = 21'074'000; }},
        WriteCase{"FreqRangeEnds", "F 100000\n", none, "FA00000100000;IF;",
                  [](RadioStatus& s) { s.frequency = 100'000; }},
        WriteCase{"FreqTheRadioRoundsToItsStep", "F 14076005\n", none, "FA00014076005;IF;",
                  [](RadioStatus& s) { s.frequency = 14'076'000; }},
        WriteCase{"ModeUsb", "M USB 0\n", [](RadioStatus& s) { s.mode = Mode::kLsb; }, "MD2;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kUsb; }},
        WriteCase{"ModeLongPassbandIgnored", "\\set_mode LSB 3000\n", none, "MD1;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kLsb; }},
        WriteCase{"ModeCw", "M CW 0\n", none, "MD3;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kCw; }},
        WriteCase{"ModeCwNarrowPassband", "M CW 500\n", none, "MD7;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kCwn; }},
        WriteCase{"ModeCwNoChangeFromUsbIsNormalCw", "M CW -1\n", none, "MD3;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kCw; }},
        WriteCase{"ModeFm", "M FM 0\n", none, "MD4;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kFm; }},
        WriteCase{"ModeAm", "M AM 0\n", none, "MD5;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kAm; }},
        WriteCase{"ModeRttyIsFsk", "M RTTY 0\n", none, "MD6;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kFsk; }},
        WriteCase{"ModeOfTheSelectedVfoNamed", "M VFOA CW 0\n", none, "MD3;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kCw; }},
        WriteCase{"ModeOfCurrVfoOnB", "M currVFO USB 0\n", onB, "MD2;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kUsb; }},
        // Commands of the radio as a whole take a VFO name too, and do as without it.
        WriteCase{"SplitOnWithVfoNamed", "S VFOA 1 VFOB\n", none, "SP1;IF;",
                  [](RadioStatus& s) { s.splitOn = true; }},
        WriteCase{"SplitFreqWithVfoNamed", "I VFOA 7060000.000000\n", none, "FB00007060000;IF;",
                  nullptr},
        WriteCase{"SplitModeWithVfoNamed", "X VFOB CW 500\n", onB, "MD7;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kCwn; }},
        WriteCase{"PttWithVfoNamed", "T VFOA 1\n", none, "TX;IF;",
                  [](RadioStatus& s) { s.transmitting = true; }},
        WriteCase{"RitWithVfoNamed", "J VFOA 20\n", none, "RU;RU;IF;",
                  [](RadioStatus& s) { s.offset = 20; }},
        WriteCase{"FuncWithVfoNamed", "U VFOA RIT 1\n", none, "RT1;IF;",
                  [](RadioStatus& s) { s.ritOn = true; }},
        WriteCase{"VfoOpWithVfoNamed", "G currVFO UP\n", none, "UP;IF;", nullptr},
        WriteCase{"MemoryChannelWithVfoNamed", "E VFOA 5\n", none, "MC05;IF;",
                  [](RadioStatus& s) { s.memoryChannel = 5; }},
        WriteCase{"VfoB", "V VFOB\n", none, "FN1;IF;",
                  [](RadioStatus& s) { s.function = Function::kVfoB; }},
        WriteCase{"VfoMainIsA", "\\set_vfo Main\n", onB, "FN0;IF;",
                  [](RadioStatus& s) { s.function = Function::kVfoA; }},
        WriteCase{"VfoMem", "V MEM\n", none, "FN2;IF;",
                  [](RadioStatus& s) { s.function = Function::kMemory; }},
        WriteCase{"SplitOn", "S 1 VFOB\n", none, "SP1;IF;",
                  [](RadioStatus& s) { s.splitOn = true; }},
        WriteCase{"SplitOffLong", "\\set_split_vfo 0 VFOA\n",
                  [](RadioStatus& s) { s.splitOn = true; }, "SP0;IF;",
                  [](RadioStatus& s) { s.splitOn = false; }},
        WriteCase{"PttOn", "T 1\n", none, "TX;IF;", [](RadioStatus& s) { s.transmitting = true; }},
        WriteCase{"PttOnData", "T 3\n", none, "TX;IF;",
                  [](RadioStatus& s) { s.transmitting = true; }},
        WriteCase{"PttOff", "\\set_ptt 0\n", [](RadioStatus& s) { s.transmitting = true; },
                  "RX;IF;", [](RadioStatus& s) { s.transmitting = false; }},
        WriteCase{"RitFromZero", "J 50\n", none, "RU;RU;RU;RU;RU;IF;",
                  [](RadioStatus& s) { s.offset = 50; }},
        WriteCase{"RitSmallChangeStepsFromTheOffset", "J 520\n",
                  [](RadioStatus& s) { s.offset = 500; }, "RU;RU;IF;",
                  [](RadioStatus& s) { s.offset = 520; }},
        WriteCase{"RitToZeroClears", "J 0\n", [](RadioStatus& s) { s.offset = 500; }, "RC;IF;",
                  [](RadioStatus& s) { s.offset = 0; }},
        WriteCase{"RitAcrossZeroClearsFirst", "J -20\n", [](RadioStatus& s) { s.offset = 500; },
                  "RC;RD;RD;IF;", [](RadioStatus& s) { s.offset = -20; }},
        WriteCase{"RitOffTheStepGridClearsFirst", "J 20\n", [](RadioStatus& s) { s.offset = 5; },
                  "RC;RU;RU;IF;", [](RadioStatus& s) { s.offset = 20; }},
        WriteCase{"RitRoundsToTheStep", "J -15\n", none, "RD;RD;IF;",
                  [](RadioStatus& s) { s.offset = -20; }},
        WriteCase{"RitLimit", "J 1270\n", [](RadioStatus& s) { s.offset = 1260; }, "RU;IF;",
                  [](RadioStatus& s) { s.offset = 1270; }},
        WriteCase{"XitLong", "\\set_xit -30\n", none, "RD;RD;RD;IF;",
                  [](RadioStatus& s) { s.offset = -30; }},
        WriteCase{"RitOn", "U RIT 1\n", none, "RT1;IF;", [](RadioStatus& s) { s.ritOn = true; }},
        WriteCase{"XitOn", "\\set_func XIT 1\n", none, "XT1;IF;",
                  [](RadioStatus& s) { s.xitOn = true; }},
        WriteCase{"XitOff", "U XIT 0\n", [](RadioStatus& s) { s.xitOn = true; }, "XT0;IF;",
                  [](RadioStatus& s) { s.xitOn = false; }},
        WriteCase{"Lock", "U LOCK 1\n", none, "LK1;IF;", nullptr},
        WriteCase{"StepUp", "G UP\n", none, "UP;IF;", nullptr},
        WriteCase{"StepDown", "\\vfo_op DOWN\n", none, "DN;IF;", nullptr},
        WriteCase{"MemoryChannel", "E 5\n", none, "MC05;IF;",
                  [](RadioStatus& s) { s.memoryChannel = 5; }},
        WriteCase{"MemoryChannelLast", "\\set_mem 99\n", none, "MC99;IF;",
                  [](RadioStatus& s) { s.memoryChannel = 99; }},
        WriteCase{"SplitFreqSetsB", "I 14076000.000000\n", none, "FB00014076000;IF;", nullptr},
        WriteCase{"SplitFreqSetsBWhileOnB", "I 14078000\n", onB, "FB00014078000;IF;", nullptr},
        WriteCase{"SplitModeWhileOnB", "X CW 500\n", onB, "MD7;IF;",
                  [](RadioStatus& s) { s.mode = Mode::kCwn; }}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, SplitModeSelectsVfoBAndIsConfirmedOnceVfoAIsSelectedAgain) {
  ask("X USB 2400\n");
  const std::optional<RadioWrite> w = session.takeWrite();
  ASSERT_TRUE(w && w->confirmed);
  EXPECT_EQ(w->command, "FN1;MD2;FN0;IF;");
  RadioStatus midway = status;
  midway.function = Function::kVfoB;
  EXPECT_FALSE(w->confirmed(midway));
  EXPECT_TRUE(w->confirmed(status));
}

TEST_F(SessionTest, TheOtherVfosModeIsSetBySelectingItAndTheSelectedOneAgain) {
  struct Case {
    Tweak before;
    const char* line;
    const char* command;
  };
  const Case cases[] = {
      {none, "M VFOB CW 500\n", "FN1;MD7;FN0;IF;"},
      {onB, "\\set_mode VFOA FM 0\n", "FN0;MD4;FN1;IF;"},
      {onMemory, "M VFOB USB 0\n", "FN1;MD2;FN2;IF;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    status = baseStatus();
    if (c.before) c.before(status);
    const Function selected = status.function;
    ask(c.line);
    const std::optional<RadioWrite> w = session.takeWrite();
    ASSERT_TRUE(w && w->confirmed);
    EXPECT_EQ(w->command, c.command);
    RadioStatus midway = status;
    midway.function = selected == Function::kVfoB ? Function::kVfoA : Function::kVfoB;
    EXPECT_FALSE(w->confirmed(midway)) << "still on the other VFO";
    EXPECT_TRUE(w->confirmed(status));
    EXPECT_EQ(finish(0), "RPRT 0\n");
  }
}

TEST_F(SessionTest, FrequencyConfirmationNeedsTheSameVfo) {
  ask("F 7074000\n");  // VFO B already holds 7.074 MHz
  const std::optional<RadioWrite> w = session.takeWrite();
  ASSERT_TRUE(w && w->confirmed);
  RadioStatus switched = status;
  onB(switched);
  EXPECT_FALSE(w->confirmed(switched));
}

// ---- answered at once, nothing sent ------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::string line;
  Tweak tweak;
  const char* answer;
};

class RefusalTest : public SessionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, AnswersAtOnceAndSendsNothing) {
  const RefusalCase& c = GetParam();
  if (c.tweak) c.tweak(status);
  EXPECT_EQ(ask(c.line), c.answer);
  EXPECT_FALSE(session.takeWrite());
  EXPECT_FALSE(session.waiting());
  EXPECT_FALSE(session.wantsClose());
  EXPECT_EQ(ask("\\chk_vfo\n"), "CHKVFO 0\n") << "the session goes on";
}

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
        RefusalCase{"FreqUnknownVfoNamed", "F VFOC 7050000\n", none, "RPRT -1\n"},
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
        RefusalCase{"UnknownExtended", "+\\get_level STRENGTH\n", none, "RPRT -11\n"},
        RefusalCase{"LonePrefix", "+\n", none, "RPRT -11\n"},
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
  EXPECT_EQ(ask("f\nF 14076000\nf\nm\n"), "14074000\n");
  ASSERT_TRUE(session.waiting());
  EXPECT_EQ(ask("v\n"), "") << "held while the write waits, even before it is taken";
  ASSERT_TRUE(session.takeWrite());
  EXPECT_EQ(ask("t\n"), "");
  status.frequency = 14'076'000;
  EXPECT_EQ(finish(0), "RPRT 0\n14076000\nUSB\n2200\nVFOA\n0\n")
      << "the held reads see the status given with the finish";
}

TEST_F(SessionTest, AHeldWriteWaitsInItsTurn) {
  EXPECT_EQ(ask("M CW 0\nT 1\nt\n"), "");
  ASSERT_EQ(session.takeWrite()->command, "MD3;IF;");
  EXPECT_EQ(finish(0), "RPRT 0\n") << "the next write now waits";
  ASSERT_TRUE(session.waiting());
  ASSERT_EQ(session.takeWrite()->command, "TX;IF;");
  status.transmitting = true;
  EXPECT_EQ(finish(0), "RPRT 0\n1\n");
}

TEST_F(SessionTest, ASetThatAlreadyHoldsIsStillSent) {
  ask("F 14074000\nM USB 0\n");
  std::optional<RadioWrite> w = session.takeWrite();
  ASSERT_TRUE(w && w->confirmed);
  EXPECT_EQ(w->command, "FA00014074000;IF;");
  EXPECT_TRUE(w->confirmed(status)) << "the next report confirms it";
  finish(0);
  w = session.takeWrite();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->command, "MD2;IF;");
}

TEST_F(SessionTest, CwWithNoPassbandChangeKeepsCwNarrow) {
  status.mode = Mode::kCwn;
  ask("M CW -1\n");
  const std::optional<RadioWrite> w = session.takeWrite();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->command, "MD7;IF;");
}

TEST_F(SessionTest, AFailedWriteAnswersItsErrorAndTheSessionGoesOn) {
  ask("T 1\n");
  ASSERT_TRUE(session.takeWrite());
  EXPECT_EQ(finish(kTimedOut), "RPRT -5\n");
  ask("+F 14076000\nf\n");
  ASSERT_TRUE(session.takeWrite());
  EXPECT_EQ(finish(kRejected), "set_freq: 14076000\nRPRT -9\n14074000\n");
  ask(";T 0\n");
  EXPECT_EQ(finish(0), "set_ptt: 0;RPRT 0\n");
}

TEST_F(SessionTest, WriteFinishedWithoutAWriteChangesNothing) {
  EXPECT_EQ(finish(0), "");
  EXPECT_EQ(ask("f\n"), "14074000\n");
}

TEST_F(SessionTest, LinesArriveInPieces) {
  EXPECT_EQ(ask("\\get_"), "");
  EXPECT_EQ(ask("freq\r"), "");
  EXPECT_EQ(ask("\nm"), "14074000\n");
  EXPECT_EQ(ask("\n"), "USB\n2200\n");
}

TEST_F(SessionTest, QuitAnswersAndClosesIgnoringTheRest) {
  EXPECT_EQ(ask("f\nq\nf\n"), "14074000\nRPRT 0\n");
  EXPECT_TRUE(session.wantsClose());
  EXPECT_EQ(ask("f\n"), "");
}

TEST_F(SessionTest, LongQuitCloses) {
  ask("\\quit\n");
  EXPECT_TRUE(session.wantsClose());
}

TEST_F(SessionTest, AnOverlongLineClosesAtOnceAfterTheLinesBeforeIt) {
  EXPECT_EQ(ask("f\n" + repeat("F", 1000)), "14074000\n");
  EXPECT_FALSE(session.wantsClose());
  EXPECT_EQ(ask(repeat("F", 100)), "") << "no line end needed to see it is too long";
  EXPECT_TRUE(session.wantsClose());
  EXPECT_EQ(ask("\nf\n"), "");
}

TEST_F(SessionTest, A1025ByteLineCloses) {
  EXPECT_EQ(ask(repeat("x", 1025) + "\n"), "");
  EXPECT_TRUE(session.wantsClose());
}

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
  for (std::size_t held = 0; held < 64 * 1024; held += 4) ask("f\nf\n");
  EXPECT_FALSE(session.wantsClose());
  ask("f");
  EXPECT_TRUE(session.wantsClose());
}

// ---- \dump_state -------------------------------------------------------------------------

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct Range {
  double low, high;
  unsigned long long modes;
};

TEST(DumpStateTest, DescribesTheTs440InTheLayoutHamlibClientsRead) {
  Session session;
  RadioStatus unknown;  // answered before the radio is heard from, too
  session.receive("\\dump_state\n", unknown);
  const std::string text = session.takeOutput();
  EXPECT_EQ(text, dumpState());
  const std::vector<std::string> l = lines(text);
  ASSERT_GT(l.size(), 10u);
  EXPECT_EQ(l[0], "1") << "protocol version";
  EXPECT_EQ(l[1], "2002") << "Hamlib's model number of the TS-440S";
  std::size_t i = 3;
  auto readRanges = [&] {
    std::vector<Range> out;
    for (; i < l.size(); ++i) {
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
  for (const Range& r : tx) {
    EXPECT_GE(r.low, rx[0].low);
    EXPECT_LE(r.high, rx[0].high);
  }
  EXPECT_EQ(tx.front().low, 1.8e6);
  EXPECT_EQ(tx.back().high, 29.7e6);
  EXPECT_EQ(l[i], "0x3f 10") << "the 10 Hz step";
  EXPECT_EQ(l[i + 1], "0 0");
  i += 2;
  std::vector<std::string> filters;
  for (; l[i] != "0 0"; ++i) filters.push_back(l[i]);
  EXPECT_EQ(filters, (std::vector<std::string>{"0x1e 2200", "0x2 500", "0x1 6000", "0x20 12000"}));
  EXPECT_EQ(l[i + 1], "1270") << "RIT";
  EXPECT_EQ(l[i + 2], "1270") << "XIT";
  EXPECT_EQ(l.back(), "done");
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
