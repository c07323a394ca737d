/*
 * Drives the simulated transceiver in-process, through text commands and panel actions, and
 * compares the returned bytes and the resulting RadioState with expected ones. The larger groups
 * are tables: the rows of a case struct run through a shared test body that prepares the radio,
 * copies its state, acts on it and compares. Every test builds its own radio, so nothing carries
 * over and the order of tests does not matter. Literal report strings pin the wire format, while
 * other tests compare against statusReport() and so check when a report is sent rather than its
 * text.
 */
#include "radiosim/radio_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

namespace radiosim {
namespace {

// The TS-440 presets: VFO A 14.200 MHz USB, VFO B 7.050 MHz LSB, channel 00 3.700 MHz LSB.
const std::string kDefaultReport =
    "IF00014200000     +0000"
    "00 00"
    "02000    ;";

// The literal splits into "IF", 11 digits of hertz, five spaces and a signed four-digit offset (23
// characters), then RIT, XIT, a blank and the channel (5), then transmit, mode, function, scan,
// split, four spaces and ";" (10): 23 + 5 + 10 = 38.
TEST(RadioModelReport, DefaultReportHasTheFixedLayout) {
  RadioModel radio;
  const std::string report = radio.statusReport();
  EXPECT_EQ(report, kDefaultReport);
  EXPECT_EQ(report.size(), 38u);
}

// Gives each reported field a value other than its default, so a field the report failed to read
// from the state would differ from the literal.
TEST(RadioModelReport, EveryFieldLandsAtItsPosition) {
  RadioModel radio;
  RadioState& s = radio.state();
  s.function = kVfoB;
  s.vfoB = {7'012'340, kCwn};
  s.rit = true;
  s.xit = true;
  // Sent as a sign and four digits, "-0120"; the "1" that follows it in the literal is already the
  // RIT flag at position 24.
  s.ritOffsetHz = -120;
  s.channel = 5;
  s.tx = true;
  s.scan = true;
  s.split = true;
  //                  3-13 freq   14-18 19-23 24 25 26 27-28 29 30 31 32 33 34-37 38
  EXPECT_EQ(radio.statusReport(),
            "IF00007012340     -01201"
            "1 05"
            "17111    ;");
}

// With the memory function selected, frequency and mode must come from the channel record and not
// from VFO A, which still holds 14.200 MHz. In "01200" the digits are transmit 0, mode 1, function
// 2, scan 0 and split 0.
TEST(RadioModelReport, MemoryFunctionReportsTheChannel) {
  RadioModel radio;
  radio.state().function = kMemory;
  radio.state().channel = 3;  // preset 21.300 MHz LSB
  EXPECT_EQ(radio.statusReport(),
            "IF00021300000     +0000"
            "00 03"
            "01200    ;");
  // The function digit stays 2 on an empty channel, so a controller can tell an empty memory from
  // a VFO only by reading that digit along with the zero frequency.
  radio.state().channel = 42;  // empty: zero hertz, mode digit 0
  EXPECT_EQ(radio.statusReport(),
            "IF00000000000     +0000"
            "00 42"
            "00200    ;");
}

// One read command and its exact answer. The name becomes part of the generated test name, so it
// must be unique in its table and hold only characters GoogleTest accepts there. The identity
// picks the model, and with it the presets that the reply shows.
struct ReplyCase {
  const char* name;
  char identity;
  std::string input;
  std::string reply;
};

// Holds nothing itself; it ties the parameter type to the test body below.
class RadioModelReadTest : public ::testing::TestWithParam<ReplyCase> {};

// The snapshot is a copy taken before feed(), and RadioState compares member by member, so a read
// that disturbed any remembered setting fails here. AI is off in a new radio, which leaves the
// replies as the only output.
TEST_P(RadioModelReadTest, AnswersAndChangesNothing) {
  RadioModel radio(GetParam().identity);
  const RadioState before = radio.state();
  EXPECT_EQ(radio.feed(GetParam().input), GetParam().reply);
  EXPECT_EQ(radio.state(), before);
}

// The two channel 03 and 00 rows show that the address is echoed as asked: "MR0 03;" is answered
// with the blank still in place, not with a normalised "MR0003". The CR and LF rows cover line
// ends between commands and in the middle of one.
INSTANTIATE_TEST_SUITE_P(
    Reads, RadioModelReadTest,
    ::testing::Values(
        ReplyCase{"Id440", '4', "ID;", "ID004;"}, ReplyCase{"Id711", '3', "ID;", "ID003;"},
        ReplyCase{"IdUnknown", '9', "ID;", "ID009;"},
        ReplyCase{"Status", '4', "IF;", kDefaultReport},
        ReplyCase{"Status711", '3', "IF;",
                  "IF00145000000     +0000"
                  "00 00"
                  "04000    ;"},
        ReplyCase{"VfoA", '4', "FA;", "FA00014200000;"},
        ReplyCase{"VfoB", '4', "FB;", "FB00007050000;"}, ReplyCase{"AiOff", '4', "AI;", "AI0;"},
        ReplyCase{"Memory00", '4', "MR0000;",
                  "MR0000"
                  "00003700000"
                  "1"
                  "0    ;"},
        ReplyCase{"MemoryBlankBank", '4', "MR0 03;",
                  "MR0 03"
                  "00021300000"
                  "1"
                  "0    ;"},
        ReplyCase{"MemoryEmpty", '4', "MR0050;",
                  "MR0050"
                  "00000000000"
                  "0"
                  "0    ;"},
        ReplyCase{"Memory99", '4', "MR0099;",
                  "MR0099"
                  "00000000000"
                  "0"
                  "0    ;"},
        ReplyCase{"SeveralInOrder", '4', "FB;ID;FA;", "FB00007050000;ID004;FA00014200000;"},
        ReplyCase{"CrLfIgnored", '4', "\r\nID;\r\nFA;\r", "ID004;FA00014200000;"},
        ReplyCase{"CrLfInsideCommand", '4', "I\rD\n;", "ID004;"}),
    [](const auto& info) { return std::string(info.param.name); });

// The positions in the remarks count from 1 and the indexes from 0, so position 7 is index 6. The
// size is asserted first because the later lines index into the reply, and a short one must end
// the test before that.
TEST(RadioModelRead, MemoryReplyHasTheFixedLayout) {
  RadioModel radio;
  const std::string reply = radio.feed("MR0003;");
  ASSERT_EQ(reply.size(), 24u);
  EXPECT_EQ(reply.substr(6, 11), "00021300000");  // positions 7-17
  EXPECT_EQ(reply[17], '1');                      // position 18: LSB
}

// One accepted set command or a run of them. The expected state is given as an edit instead of a
// full value, so a row names just the fields that change and all the others are required to stay
// as they were.
struct SetCase {
  const char* name;
  std::function<void(RadioState&)> setup;
  std::string input;
  std::function<void(RadioState&)>
      expect;  // applied to the state before: must give the state after
};

// As a setup it leaves the radio at its presets; as an expectation it says the command is accepted
// and yet changes nothing, which is different from being rejected.
void none(RadioState&) {}

/// `name` ("MW" or "MR") + address + 11 digits of hertz + mode + lockout + four spaces + ";":
/// a memory write, or the answer to a memory read.
std::string memoryLine(const char* name, const std::string& address, const std::string& hz,
                       char mode, char lockout) {
  // The address being a std::string makes every + a string append; with a plain char pointer the
  // mode character would be added to it as a number. Four address characters and 11 digits give 2
  // + 4 + 11 + 1 + 1 + 4 + 1 = 24. Neither length is checked, nor are the characters, which lets
  // the rejection table pass bad fields through.
  return name + address + hz + mode + lockout + "    ;";
}

// The address is the half, the bank and two channel digits: "1 99" means the transmit half of
// channel 99 with a blank bank.
std::string mw(const std::string& address, const std::string& hz, char mode, char lockout) {
  return memoryLine("MW", address, hz, mode, lockout);
}

// Pass the address in the same form as the request, since the radio echoes it unchanged.
std::string mr(const std::string& address, const std::string& hz, char mode, char lockout) {
  return memoryLine("MR", address, hz, mode, lockout);
}

// Two test bodies share this fixture, so every row added to its table runs once with AI off and
// once with AI on.
class RadioModelSetTest : public ::testing::TestWithParam<SetCase> {};

// The copy is made after setup and before feed(), so the row's edit describes the effect of the
// command alone. The empty reply matters as much as the state: a rejected command would answer
// "?;", and for rows that expect no change that is the only visible difference.
TEST_P(RadioModelSetTest, ChangesStateSilentlyWithAiOff) {
  RadioModel radio;
  GetParam().setup(radio.state());
  RadioState want = radio.state();
  GetParam().expect(want);
  EXPECT_EQ(radio.feed(GetParam().input), "");
  EXPECT_EQ(radio.state(), want);
}

// AI is switched on after setup and directly in the state, so no report from an "AI1;" command
// mixes with the output under test.
TEST_P(RadioModelSetTest, ReportsTheNewStateWithAiOn) {
  RadioModel radio;
  GetParam().setup(radio.state());
  radio.state().ai = true;
  const std::string out = radio.feed(GetParam().input);
  if (!radio.state().ai) {  // AI0 itself ends the reports
    EXPECT_EQ(out, "");
    return;
  }
  // One report per command, the last one showing the final state.
  const std::size_t commands = std::count(GetParam().input.begin(), GetParam().input.end(), ';');
  // Counting terminators gives the number of commands: ten "UP;" must bring 380 characters, and
  // the two writes of StoreSplit99 must bring 76. Rows that change nothing still owe their report,
  // because it answers the command and not the change.
  EXPECT_EQ(out.size(), commands * 38);
  // Compares with the model's own report, so this proves which state was reported last; the text
  // of the report is pinned by the literal tests.
  EXPECT_TRUE(out.ends_with(radio.statusReport())) << out;
}

// The two band-edge stop rows expect the old frequency, not the edge: from 29999995 a step would
// reach 30000005, so the step is dropped whole instead of being shortened to 30000000. In the same
// way 100005 does not move down to 100000. These rows still report with AI on, unlike a step
// ignored because of the lock.
INSTANTIATE_TEST_SUITE_P(
    Sets, RadioModelSetTest,
    ::testing::Values(SetCase{"SetVfoA", none, "FA00007000000;",
                              [](RadioState& s) { s.vfoA.hz = 7'000'000; }},
                      SetCase{"SetVfoB", none, "FB00021000000;",
                              [](RadioState& s) { s.vfoB.hz = 21'000'000; }},
                      SetCase{"SetVfoAWhileOnB", [](RadioState& s) { s.function = kVfoB; },
                              "FA00003500000;", [](RadioState& s) { s.vfoA.hz = 3'500'000; }},
                      SetCase{"BandEdges", none, "FA00000100000;FB00030000000;",
                              [](RadioState& s) {
                                // Both ends of the range are accepted. The row holds two commands,
                                // so the AI run expects two reports.
                                s.vfoA.hz = 100'000;
                                s.vfoB.hz = 30'000'000;
                              }},
                      SetCase{"FunctionB", none, "FN1;", [](RadioState& s) { s.function = kVfoB; }},
                      SetCase{"FunctionMemory", none, "FN2;",
                              [](RadioState& s) { s.function = kMemory; }},
                      SetCase{"FunctionANoChange", none, "FN0;", none},
                      SetCase{"ModeOnA", none, "MD3;", [](RadioState& s) { s.vfoA.mode = kCw; }},
                      SetCase{"ModeOnB", [](RadioState& s) { s.function = kVfoB; }, "MD7;",
                              [](RadioState& s) { s.vfoB.mode = kCwn; }},
                      SetCase{"ModeOnMemory", [](RadioState& s) { s.function = kMemory; }, "MD5;",
                              [](RadioState& s) { s.memory[0].mode = kAm; }},
                      SetCase{"ModeOnEmptyMemory",
                              [](RadioState& s) {
                                // An empty channel has no mode to change, so the command must be
                                // accepted without marking the channel used or storing a mode in
                                // it.
                                s.function = kMemory;
                                s.channel = 50;
                              },
                              "MD5;", none},
                      SetCase{"Up", none, "UP;", [](RadioState& s) { s.vfoA.hz += 10; }},
                      SetCase{"Down", none, "DN;", [](RadioState& s) { s.vfoA.hz -= 10; }},
                      SetCase{"TenUp", none, "UP;UP;UP;UP;UP;UP;UP;UP;UP;UP;",
                              [](RadioState& s) { s.vfoA.hz += 100; }},
                      SetCase{"UpOnB", [](RadioState& s) { s.function = kVfoB; }, "UP;",
                              [](RadioState& s) { s.vfoB.hz += 10; }},
                      SetCase{"UpOnMemory", [](RadioState& s) { s.function = kMemory; }, "UP;",
                              [](RadioState& s) { s.memory[0].hz += 10; }},
                      SetCase{"UpStopsAtBandEdge", [](RadioState& s) { s.vfoA.hz = 29'999'995; },
                              "UP;", none},
                      SetCase{"DownStopsAtBandEdge", [](RadioState& s) { s.vfoA.hz = 100'005; },
                              "DN;", none},
                      SetCase{"RitUp", none, "RU;", [](RadioState& s) { s.ritOffsetHz = 10; }},
                      SetCase{"RitDown", none, "RD;", [](RadioState& s) { s.ritOffsetHz = -10; }},
                      SetCase{"RitUpAtLimit", [](RadioState& s) { s.ritOffsetHz = 9990; }, "RU;",
                              none},
                      SetCase{"RitDownAtLimit", [](RadioState& s) { s.ritOffsetHz = -9990; }, "RD;",
                              none},
                      SetCase{"RitClear", [](RadioState& s) { s.ritOffsetHz = -500; }, "RC;",
                              [](RadioState& s) { s.ritOffsetHz = 0; }},
                      SetCase{"RitOn", none, "RT1;", [](RadioState& s) { s.rit = true; }},
                      SetCase{"RitOff", [](RadioState& s) { s.rit = true; }, "RT0;",
                              [](RadioState& s) { s.rit = false; }},
                      SetCase{"XitOn", none, "XT1;", [](RadioState& s) { s.xit = true; }},
                      SetCase{"XitOff", [](RadioState& s) { s.xit = true; }, "XT0;",
                              [](RadioState& s) { s.xit = false; }},
                      SetCase{"Transmit", none, "TX;", [](RadioState& s) { s.tx = true; }},
                      SetCase{"Receive", [](RadioState& s) { s.tx = true; }, "RX;",
                              [](RadioState& s) { s.tx = false; }},
                      SetCase{"Lock", none, "LK1;", [](RadioState& s) { s.lock = true; }},
                      SetCase{"Unlock", [](RadioState& s) { s.lock = true; }, "LK0;",
                              [](RadioState& s) { s.lock = false; }},
                      SetCase{"ScanOn", none, "SC1;", [](RadioState& s) { s.scan = true; }},
                      SetCase{"ScanOff", [](RadioState& s) { s.scan = true; }, "SC0;",
                              [](RadioState& s) { s.scan = false; }},
                      SetCase{"SplitOn", none, "SP1;", [](RadioState& s) { s.split = true; }},
                      SetCase{"SplitOff", [](RadioState& s) { s.split = true; }, "SP0;",
                              [](RadioState& s) { s.split = false; }},
                      SetCase{"TunerOn", none, "AT1;", [](RadioState& s) { s.tuner = true; }},
                      SetCase{"TunerOff", [](RadioState& s) { s.tuner = true; }, "AT0;",
                              [](RadioState& s) { s.tuner = false; }},
                      SetCase{"ChannelSelect", none, "MC 07;",
                              [](RadioState& s) { s.channel = 7; }},
                      SetCase{"ChannelSelectTwoDigits", none, "MC42;",
                              [](RadioState& s) { s.channel = 42; }},
                      SetCase{"ChannelSelectBankZero", none, "MC099;",
                              [](RadioState& s) { s.channel = 99; }},
                      SetCase{"StoreChannel", none, mw("0012", "00007010000", '3', '0'),
                              [](RadioState& s) {
                                // Aggregate order is used, hertz, mode, lockout. The used flag has
                                // to be set by the write itself, as no field in the command
                                // carries it.
                                s.memory[12] = {true, 7'010'000, kCw, false};
                              }},
                      SetCase{
                          "StoreBlankBankWithLockout", none, mw("0 42", "00014074000", '2', '1'),
                          [](RadioState& s) {
                            // The blank bank character must select the same channel as a zero,
                            // here 42, and the lockout digit 1 becomes true.
                            s.memory[42] = {true, 14'074'000, kUsb, true};
                          }},
                      SetCase{"StoreOverwrites", none, mw("0000", "00000100000", '5', '0'),
                              [](RadioState& s) {
                                // Channel 00 already holds a preset, so frequency and mode must
                                // both be replaced. The new frequency is also the lower band edge,
                                // which a memory write must accept.
                                s.memory[0] = {true, 100'000, kAm, false};
                              }},
                      SetCase{"StoreTopEdge", none, mw("0001", "00030000000", '7', '0'),
                              [](RadioState& s) {
                                s.memory[1] = {true, 30'000'000, kCwn, false};
                              }},
                      SetCase{"EmptyChannel", none, mw("0002", "00000000000", '0', '0'),
                              [](RadioState& s) { s.memory[2] = {}; }},
                      // Storing the receive half of 90-99 stores a simplex channel; MW1 then splits
                      // it.
                      SetCase{"StoreSimplex90", none, mw("0090", "00014200000", '2', '0'),
                              [](RadioState& s) {
                                // The transmit array starts at channel 90, so its index is the
                                // channel minus 90: channel 90 is index 0, and both halves must
                                // end up equal.
                                s.memory[90] = s.transmit[0] = {true, 14'200'000, kUsb, false};
                              }},
                      SetCase{
                          "StoreSplit99", none,
                          mw("0099", "00007050000", '1', '0') + mw("1 99", "00007150000", '1', '0'),
                          [](RadioState& s) {
                            // The order of the two writes is essential. The first one puts 7.050
                            // MHz in both halves, and the second replaces only the transmit half
                            // with 7.150 MHz. Reversed, the receive write would overwrite the
                            // transmit half and the split would be lost.
                            s.memory[99] = {true, 7'050'000, kLsb, false};
                            // Index 9 is 99 - 90.
                            s.transmit[9] = {true, 7'150'000, kLsb, false};
                          }},
                      SetCase{"StoreTransmitHalfOnly", none, mw("1095", "00021100000", '3', '0'),
                              [](RadioState& s) {
                                // Only the transmit half may change; the receive half of channel
                                // 95 must keep whatever it held, so copying goes from receive to
                                // transmit and not back.
                                s.transmit[5] = {true, 21'100'000, kCw, false};
                              }},
                      SetCase{"EmptyingReceiveHalfEmptiesBoth",
                              [](RadioState& s) {
                                // The halves are filled with different frequencies beforehand, so
                                // clearing just one of them would leave a visible difference.
                                s.memory[95] = {true, 21'000'000, kCw, false};
                                s.transmit[5] = {true, 21'100'000, kCw, false};
                              },
                              mw("0095", "00000000000", '0', '0'),
                              [](RadioState& s) { s.memory[95] = s.transmit[5] = {}; }},
                      SetCase{"AiOff", [](RadioState& s) { s.ai = true; }, "AI0;",
                              [](RadioState& s) { s.ai = false; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike ReplyCase this has a setup step, because the rows need lockouts and split channels
// prepared before the read, and the model is fixed to the default one.
struct MemoryReadCase {
  const char* name;
  std::function<void(RadioState&)> setup;
  std::string input;
  std::string reply;
};

class RadioModelMemoryReadTest : public ::testing::TestWithParam<MemoryReadCase> {};

// The snapshot is taken after setup, so it includes the prepared channels. The length check also
// guards the rows: an expected line built with a wrong number of digits fails even if the reply
// matches it.
TEST_P(RadioModelMemoryReadTest, AnswersInTheWriteLayoutAndChangesNothing) {
  RadioModel radio;
  GetParam().setup(radio.state());
  const RadioState before = radio.state();
  const std::string reply = radio.feed(GetParam().input);
  EXPECT_EQ(reply, GetParam().reply);
  EXPECT_EQ(reply.size(), 24u);
  EXPECT_EQ(radio.state(), before);
}

// The halves differ in frequency, mode and lockout, so an answer that took any of these fields
// from the wrong half does not match. Index 5 is channel 95 - 90.
void splitChannel95(RadioState& s) {
  s.memory[95] = {true, 14'195'000, kUsb, false};
  s.transmit[5] = {true, 14'295'000, kCw, true};
}

INSTANTIATE_TEST_SUITE_P(Memory, RadioModelMemoryReadTest,
                         ::testing::Values(
                             // "MR" P1 P2 CC, hertz (positions 7-17), mode, lockout, four spaces.
                             MemoryReadCase{"LockedOut",
                                            [](RadioState& s) {
                                              // The lockout has to come back as the digit 1 after
                                              // the mode digit; a read must not treat a locked-out
                                              // channel as empty.
                                              s.memory[7] = {true, 14'074'000, kUsb, true};
                                            },
                                            "MR0007;", mr("0007", "00014074000", '2', '1')},
                             MemoryReadCase{"ReceiveHalfOfSplit", splitChannel95, "MR0095;",
                                            mr("0095", "00014195000", '2', '0')},
                             MemoryReadCase{"TransmitHalfOfSplit", splitChannel95, "MR1095;",
                                            mr("1095", "00014295000", '3', '1')},
                             MemoryReadCase{"TransmitHalfBlankBank", splitChannel95, "MR1 95;",
                                            mr("1 95", "00014295000", '3', '1')},
                             MemoryReadCase{"TransmitHalfEmpty", none, "MR1090;",
                                            mr("1090", "00000000000", '0', '0')}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a write stores, a read gives back field for field, on every kind of channel.
TEST(RadioModelMemory, ReadGivesBackWhatWasWritten) {
  // Covers an ordinary channel, a blank bank, and receive and transmit halves in the split range,
  // because each is located or echoed in a different way.
  for (const std::string address : {"0000", "0 37", "0091", "1091", "1 99"}) {
    // The third entry is the emptying write: zero hertz and mode 0 are stored as an empty half and
    // must read back as the same zeros.
    for (const auto& [hz, mode, lockout] :
         {std::tuple{"00003550000", '1', '0'}, std::tuple{"00028999990", '6', '1'},
          std::tuple{"00000000000", '0', '0'}}) {
      // A new radio for each combination keeps an earlier write from supplying the value that a
      // later read returns.
      RadioModel radio;
      const std::string write = mw(address, hz, mode, lockout);
      ASSERT_EQ(radio.feed(write), "") << write;
      // Dropping the first two characters of the write leaves address, fields and terminator, so
      // the answer must equal the write with "MR" in place of "MW".
      EXPECT_EQ(radio.feed("MR" + address + ";"), "MR" + write.substr(2)) << write;
    }
  }
}

// AI is set directly in the state, so the first output is the report for the channel change
// itself.
TEST(RadioModelMemory, ChannelSelectInMemoryModeReportsTheChannel) {
  RadioModel radio;
  radio.state().function = kMemory;
  radio.state().ai = true;
  // Channel 03 holds 21.300 MHz LSB; the report shows it as the operating frequency.
  EXPECT_EQ(radio.feed("MC 03;"),
            "IF00021300000     +0000"
            "00 03"
            "01200    ;");
  // The bare two-digit form must select a channel just as the form with a bank character does.
  EXPECT_EQ(radio.feed("MC05;"),
            "IF00010125000     +0000"
            "00 05"
            "03200    ;");
  // Storing the selected channel changes what the radio operates on, and reports it.
  EXPECT_EQ(radio.feed(mw("0 05", "00018100000", '3', '0')),
            "IF00018100000     +0000"
            "00 05"
            "03200    ;");
}

// Changes settings on both sides of the rule, some that power-on clears and some that it keeps,
// and then edits only the three cleared fields in the expected copy. RIT, the function, VFO A and
// both halves of channel 95 must therefore survive.
TEST(RadioModelMemory, PowerOnKeepsVfosAndMemoriesAndEndsReports) {
  RadioModel radio;
  // The trailing "FA" has no terminator, so it is waiting as pending input when the power is
  // cycled.
  radio.feed("AI1;FA00003510000;TX;SC1;RT1;" + mw("0095", "00014195000", '2', '1') + "FN1;FA");
  RadioState want = radio.state();
  want.ai = false;
  want.tx = false;
  want.scan = false;
  radio.powerOn();
  EXPECT_EQ(radio.state(), want);
  EXPECT_EQ(radio.pending(), "");  // the unfinished "FA" is gone
  // An empty answer shows two things: the reports are really off, and nothing was left in front of
  // the command, as "FAUP;" would be answered "?;".
  EXPECT_EQ(radio.feed("UP;"), "");
  // Either operand may be evaluated first. That does no harm here, since the report has no AI
  // field and the command changes nothing else.
  EXPECT_EQ(radio.feed("AI1;"), radio.statusReport());
}

// The parameter is the raw input, without a name, because many of these strings could not serve as
// test names; GoogleTest numbers them instead.
class RadioModelRejectTest : public ::testing::TestWithParam<std::string> {};

// Every input holds one ";" and so must bring one "?;", however long it is or however many things
// are wrong with it.
TEST_P(RadioModelRejectTest, AnswersQuestionMarkAndChangesNothing) {
  RadioModel radio;
  radio.state().ai = true;  // a rejected command must not bring a report either
  const RadioState before = radio.state();
  EXPECT_EQ(radio.feed(GetParam()), "?;");
  EXPECT_EQ(radio.state(), before);
}

// The frequencies 99 MHz and 10 kHz are well formed but outside the band. The escape character is
// a separate literal because the F and A after it are hex digits and would be read as part of the
// escape. The string with a zero byte is built with an explicit length of 4; without it the text
// would end at "I", have no terminator and bring no answer. The last two rows overrun any real
// command.
INSTANTIATE_TEST_SUITE_P(Rejects, RadioModelRejectTest,
                         ::testing::Values(";", "F;", "XX;", "fa;", "id;", "ID1;", "IF0;", "FA123;",
                                           "FA0001420000a;", "FA000142000000;", "FA-0014200000;",
                                           "FA00099000000;", "FA00000010000;", "FN3;", "FN;",
                                           "FN01;", "MD0;", "MD8;", "MD;", "RT2;", "RT;", "XT;",
                                           "LK;", "SC10;", "SP;", "AT;", "AI2;", "UP1;", "DN0;",
                                           "RU5;", "RC0;", "TX1;", "RX0;", "MR000;", "MR2000;",
                                           "MR0100;", "MR00AB;", "MR00000;", "MC100;", "MC5;",
                                           "MCAB;", "FR0;",
                                           "\x1b"
                                           "FA;",
                                           std::string("I\0D;", 4), std::string(40, 'A') + ";",
                                           "FA" + std::string(200, '0') + ";"));

// Rows built with mw() keep the right length, so only the field at fault can cause the rejection.
// Wrong lengths are written out by hand because mw() puts in four spaces itself: with three spaces
// the line is 6 + 11 + 2 + 3 + 1 = 23 characters. The separate prefix lets this table reuse the
// same test body.
INSTANTIATE_TEST_SUITE_P(
    MemoryRejects, RadioModelRejectTest,
    ::testing::Values("MR1089;", "MR1 00;", "MR0A00;", "MR 000;",
                      mw("1089", "00014200000", '2', '0'), mw("1 00", "00014200000", '2', '0'),
                      mw("0012", "00030000010", '2', '0'),  // above the band
                      mw("0012", "00000099990", '2', '0'),  // below the band
                      mw("0012", "00000000000", '2', '0'),  // no frequency, but a mode
                      mw("0012", "00007000000", '0', '0'),  // a frequency, but no mode
                      mw("0012", "00007000000", '8', '0'), mw("0012", "00007000000", '2', '2'),
                      mw("2012", "00007000000", '2', '0'), mw("0A12", "00007000000", '2', '0'),
                      mw("00X2", "00007000000", '2', '0'), mw("0012", "0000700000O", '2', '0'),
                      mw("0012", "-0007000000", '2', '0'),
                      "MW0012000070000002000000;",  // digits where the spaces belong
                      "MW001200007000000"
                      "20   ;",  // three spaces
                      "MW001200007000000"
                      "20     ;",  // five spaces
                      "MW00120007000000"
                      "20    ;",  // ten digits of hertz
                      "MW012"
                      "00007000000"
                      "20    ;",
                      "MW0012;", "MW;"));

// The overlong run of 100 characters must be answered once, at its own ";", and the marker for it
// must be cleared there, or the "FA;" that follows would be refused too.
TEST(RadioModelReject, RejectionDoesNotDisturbTheNextCommand) {
  RadioModel radio;
  EXPECT_EQ(radio.feed("XX;ID;" + std::string(100, 'Z') + ";FA;"), "?;ID004;?;FA00014200000;");
}

TEST(RadioModelAi, SwitchingOnReportsAtOnce) {
  RadioModel radio;
  EXPECT_EQ(radio.feed("AI1;"), kDefaultReport);
  // A read gives its answer alone, with no status report behind it, even though AI is on.
  EXPECT_EQ(radio.feed("AI;"), "AI1;");
  EXPECT_EQ(radio.feed("AI1;"), kDefaultReport);  // again: reported on the command
}

// The first report is automatic, caused by the set command, and the second is the answer to the
// query. They are identical because nothing changes in between, so a controller must be ready to
// receive the same report twice.
TEST(RadioModelAi, CommandFollowedByStatusQueryBringsTwoReports) {
  RadioModel radio;
  radio.state().ai = true;
  const std::string want =
      "IF00007050000     +0000"
      "00 00"
      "01100    ;";  // VFO B: 7.050 LSB
  EXPECT_EQ(radio.feed("FN1;IF;"), want + want);
}

// The expected string is the plain run of answers, in order; a single status report slipped in
// anywhere would break the match.
TEST(RadioModelAi, ReadCommandsBringNoReport) {
  RadioModel radio;
  radio.state().ai = true;
  EXPECT_EQ(radio.feed("ID;FA;FB;MR0000;AI;"),
            "ID004;FA00014200000;FB00007050000;MR0000"
            "00003700000"
            "1"
            "0    ;AI1;");
}

// The report must be made as each command finishes. Made at the end of the write, both would show
// 14200020 and the step through 14200010 would be lost.
TEST(RadioModelAi, EachSetInOneWriteReportsItsOwnState) {
  RadioModel radio;
  radio.state().ai = true;
  EXPECT_EQ(radio.feed("UP;UP;"),
            "IF00014200010     +0000"
            "00 00"
            "02000    ;"
            "IF00014200020     +0000"
            "00 00"
            "02000    ;");
}

// The flag is already off when the report for "AI0;" would be due, so that command is silent as
// well. The step after it must still take effect.
TEST(RadioModelAi, SwitchingOffStopsReports) {
  RadioModel radio;
  radio.state().ai = true;
  EXPECT_EQ(radio.feed("AI0;UP;"), "");
  EXPECT_EQ(radio.state().vfoA.hz, 14'200'010);
  // Panel changes obey the same flag as commands do.
  EXPECT_EQ(radio.frontPanel(Panel::kToggleRit), "");
}

class RadioModelLockTest : public ::testing::TestWithParam<std::string> {};

// The empty answer rules out both a rejection and a report. This is where the lock differs from a
// band edge, which also leaves the frequency alone but does report.
TEST_P(RadioModelLockTest, LockedDialIgnoresTuningWithoutReport) {
  RadioModel radio;
  radio.state().lock = true;
  radio.state().ai = true;
  const RadioState before = radio.state();
  EXPECT_EQ(radio.feed(GetParam()), "");
  EXPECT_EQ(radio.state(), before);
}

// The frequencies lie inside the band and differ from the presets, so a set that got through the
// lock would change the state.
INSTANTIATE_TEST_SUITE_P(Lock, RadioModelLockTest,
                         ::testing::Values("UP;", "DN;", "FA00007000000;", "FB00021000000;"));

// Order matters in the first write: the mode change comes before the switch to VFO B and so lands
// on VFO A, while the step comes after it and would have moved VFO B.
TEST(RadioModelLock, RitAndSwitchesStillWorkAndUnlockFreesTheDial) {
  RadioModel radio;
  radio.feed("LK1;RU;RT1;MD3;FN1;UP;");
  EXPECT_EQ(radio.state().ritOffsetHz, 10);
  EXPECT_TRUE(radio.state().rit);
  EXPECT_EQ(radio.state().vfoA.mode, kCw);
  EXPECT_EQ(radio.state().function, kVfoB);
  EXPECT_EQ(radio.state().vfoB.hz, 7'050'000);
  EXPECT_EQ(radio.feed("FA00014000000;"), "");  // locked, still not rejected
  EXPECT_EQ(radio.state().vfoA.hz, 14'200'000);
  // VFO B is still selected, so the step now goes from 7050000 to 7050010.
  radio.feed("LK0;UP;");
  EXPECT_EQ(radio.state().vfoB.hz, 7'050'010);
}

// The format is checked even while the lock is on; otherwise a malformed command would be
// swallowed silently like a valid one.
TEST(RadioModelLock, LockedStillRejectsMalformedFrequency) {
  RadioModel radio;
  radio.state().lock = true;
  EXPECT_EQ(radio.feed("FA123;"), "?;");
}

// The command arrives in three pieces: "FA0001" and "4250000" join to 11 digits, 14250000 Hz, and
// take effect only when ";" comes. The "I" in that same write already belongs to the next command
// and must be kept.
TEST(RadioModelInput, PartialCommandWaitsForItsTerminator) {
  RadioModel radio;
  EXPECT_EQ(radio.feed("FA0001"), "");
  EXPECT_EQ(radio.pending(), "FA0001");
  EXPECT_EQ(radio.state().vfoA.hz, 14'200'000);
  EXPECT_EQ(radio.feed("4250000"), "");
  EXPECT_EQ(radio.feed(";I"), "");
  EXPECT_EQ(radio.state().vfoA.hz, 14'250'000);
  EXPECT_EQ(radio.feed("D;"), "ID004;");
  EXPECT_EQ(radio.pending(), "");
}

// Replies must not depend on how the input is cut into writes. The script mixes sets, reads, a
// rejected command and line ends, and turns AI on and off on the way.
TEST(RadioModelInput, ByteByByteGivesTheSameBytesAsOneWrite) {
  const std::string script = "AI1;FN1;\r\nMD3;UP;RU;RT1;IF;FB;MR0001;XX;AI0;ID;";
  RadioModel whole;
  RadioModel bytewise;
  std::string split;
  // The view points at the loop variable, so the model must copy the byte into its own buffer
  // before feed() returns.
  for (char c : script) split += bytewise.feed(std::string_view(&c, 1));
  EXPECT_EQ(split, whole.feed(script));
  EXPECT_EQ(bytewise.state(), whole.state());
}

TEST(RadioModelInput, ResetDropsTheUnfinishedCommand) {
  // The second leftover is long enough to set the overlong marker. Emptying the buffer alone would
  // leave that marker standing, and "ID;" would then be answered "?;".
  for (const std::string& unfinished : {std::string("FA000"), std::string(100, 'Z')}) {
    RadioModel radio;
    radio.feed(unfinished);
    radio.resetInput();
    EXPECT_EQ(radio.feed("ID;"), "ID004;") << unfinished;  // an overlong one is forgotten too
  }
}

// A command is listed under the feed that ends it, so the "F" of the first write shows up as "FA;"
// in the second. Each feed replaces the list, and rejected commands are included.
TEST(RadioModelInput, LastCommandsListsWhatTheLastFeedCompleted) {
  RadioModel radio;
  radio.feed("ID;F");
  EXPECT_EQ(radio.lastCommands(), (std::vector<std::string>{"ID;"}));
  radio.feed("A;\r\nXX;FB");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(radio.lastCommands(), (std::vector<std::string>{"FA;", "XX;"}));
}

// One panel action with the state it starts from and the edit it must make.
struct PanelCase {
  const char* name;
  Panel change;
  std::function<void(RadioState&)> setup;
  std::function<void(RadioState&)> expect;  // applied to the state before
};

class RadioModelPanelTest : public ::testing::TestWithParam<PanelCase> {};

// Runs each action with AI off and on, each time on a new radio. The flag is set before the
// expected state is copied, so the comparison includes it.
TEST_P(RadioModelPanelTest, ChangesStateAndReportsWhenAiIsOn) {
  for (bool ai : {false, true}) {
    RadioModel radio;
    GetParam().setup(radio.state());
    radio.state().ai = ai;
    RadioState want = radio.state();
    GetParam().expect(want);
    const std::string out = radio.frontPanel(GetParam().change);
    EXPECT_EQ(radio.state(), want);
    EXPECT_EQ(out, ai ? radio.statusReport() : "") << "ai " << ai;
  }
}

// The wrap rows start at the last value: CWN (7) returns to LSB (1), memory to VFO A, and channel
// 99 to 00. The table has a row for each Panel value, but nothing enforces that, so a new value
// needs its row added by hand.
INSTANTIATE_TEST_SUITE_P(
    Panel, RadioModelPanelTest,
    ::testing::Values(
        PanelCase{"TuneUp", Panel::kTuneUp, none, [](RadioState& s) { s.vfoA.hz += 10; }},
        PanelCase{"TuneDown", Panel::kTuneDown, none, [](RadioState& s) { s.vfoA.hz -= 10; }},
        PanelCase{"NextMode", Panel::kNextMode, none, [](RadioState& s) { s.vfoA.mode = kCw; }},
        PanelCase{"NextModeWraps", Panel::kNextMode, [](RadioState& s) { s.vfoA.mode = kCwn; },
                  [](RadioState& s) { s.vfoA.mode = kLsb; }},
        PanelCase{"Rit", Panel::kToggleRit, none, [](RadioState& s) { s.rit = true; }},
        PanelCase{"Xit", Panel::kToggleXit, none, [](RadioState& s) { s.xit = true; }},
        PanelCase{"RitUp", Panel::kRitUp, none, [](RadioState& s) { s.ritOffsetHz = 10; }},
        PanelCase{"RitDown", Panel::kRitDown, none, [](RadioState& s) { s.ritOffsetHz = -10; }},
        PanelCase{"RitClear", Panel::kRitClear, [](RadioState& s) { s.ritOffsetHz = 70; },
                  [](RadioState& s) { s.ritOffsetHz = 0; }},
        PanelCase{"NextFunction", Panel::kNextFunction, none,
                  [](RadioState& s) { s.function = kVfoB; }},
        PanelCase{"NextFunctionWraps", Panel::kNextFunction,
                  [](RadioState& s) { s.function = kMemory; },
                  [](RadioState& s) { s.function = kVfoA; }},
        PanelCase{"NextChannelWraps", Panel::kNextChannel, [](RadioState& s) { s.channel = 99; },
                  [](RadioState& s) { s.channel = 0; }},
        PanelCase{"Split", Panel::kToggleSplit, none, [](RadioState& s) { s.split = true; }},
        PanelCase{"Scan", Panel::kToggleScan, none, [](RadioState& s) { s.scan = true; }},
        PanelCase{"Lock", Panel::kToggleLock, none, [](RadioState& s) { s.lock = true; }},
        PanelCase{"Tx", Panel::kToggleTx, none, [](RadioState& s) { s.tx = true; }},
        PanelCase{"Tuner", Panel::kToggleTuner, none, [](RadioState& s) { s.tuner = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Panel tuning must follow the same lock rule as the tuning commands: no movement and no report.
// The RIT switch then shows that AI itself was still working.
TEST(RadioModelPanel, LockedDialIgnoresTuningWithoutReport) {
  RadioModel radio;
  radio.state().lock = true;
  radio.state().ai = true;
  EXPECT_EQ(radio.frontPanel(Panel::kTuneUp), "");
  EXPECT_EQ(radio.state().vfoA.hz, 14'200'000);
  const std::string report = radio.frontPanel(Panel::kToggleRit);  // switches still work
  EXPECT_EQ(report, radio.statusReport());
}

// The limits are repeated here as literals so that minHz() and maxHz() are checked against
// independent numbers.
struct BandCase {
  const char* name;
  char identity;
  std::int64_t minHz;
  std::int64_t maxHz;
};

class RadioModelBandTest : public ::testing::TestWithParam<BandCase> {
 protected:
  // Pads with zeros to the 11 digits the command needs: 100000 has six digits, so five zeros go in
  // front. The value must not exceed 11 digits, since the unsigned subtraction would wrap to a
  // huge count.
  static std::string fa(std::int64_t hz) {
    return "FA" + std::string(11 - std::to_string(hz).size(), '0') + std::to_string(hz) + ";";
  }
};

TEST_P(RadioModelBandTest, AcceptsTheEdgesAndRejectsJustOutside) {
  const BandCase& c = GetParam();
  RadioModel radio(c.identity);
  EXPECT_EQ(radio.minHz(), c.minHz);
  EXPECT_EQ(radio.maxHz(), c.maxHz);
  radio.state().ai = true;
  const auto set = [&](char vfo, std::int64_t hz) {
    std::string command = fa(hz);
    // The command is built for VFO A; replacing its second letter turns "FA" into "FB".
    command[1] = vfo;
    return radio.feed(command);
  };
  for (auto [vfo, hz] : {std::pair{'A', c.minHz}, std::pair{'B', c.maxHz}}) {
    // The reply is stored first because the order in which macro operands are evaluated is not
    // fixed, and the report must be taken after the command has run.
    const std::string out = set(vfo, hz);
    EXPECT_EQ(out, radio.statusReport()) << vfo;
  }
  EXPECT_EQ(radio.state().vfoA.hz, c.minHz);
  EXPECT_EQ(radio.state().vfoB.hz, c.maxHz);

  // Taken once both VFOs sit on their edges; the four attempts just 1 Hz outside must leave all of
  // it alone. With AI on, the exact "?;" also shows that no report follows a rejection.
  const RadioState edges = radio.state();
  for (char vfo : {'A', 'B'}) {
    EXPECT_EQ(set(vfo, c.minHz - 1), "?;") << vfo;
    EXPECT_EQ(set(vfo, c.maxHz + 1), "?;") << vfo;
  }
  EXPECT_EQ(radio.state(), edges);

  // The dial stops at both edges: VFO A sits on the lower one, VFO B on the upper.
  radio.feed("DN;FN1;UP;");
  // A step is 10 Hz, so from 144000000 the dial would reach 143999990; it has to stay put instead.
  EXPECT_EQ(radio.state().vfoA.hz, c.minHz);
  EXPECT_EQ(radio.state().vfoB.hz, c.maxHz);
}

TEST_P(RadioModelBandTest, PresetsLieInsideTheBand) {
  const BandCase& c = GetParam();
  const RadioModel radio(c.identity);
  const RadioState& s = radio.state();
  auto inside = [&](std::int64_t hz) { return hz >= c.minHz && hz <= c.maxHz; };
  EXPECT_TRUE(inside(s.vfoA.hz)) << s.vfoA.hz;
  EXPECT_TRUE(inside(s.vfoB.hz)) << s.vfoB.hz;
  int used = 0;
  for (int ch = 0; ch < kChannels; ++ch) {
    // Empty channels hold zero hertz, which is outside every band here, so they must be skipped.
    if (!s.memory[ch].used) continue;
    ++used;
    EXPECT_TRUE(inside(s.memory[ch].hz)) << "channel " << ch << ": " << s.memory[ch].hz;
  }
  // Without this the loop would pass for a model that had no preset memories at all.
  EXPECT_GT(used, 0);
}

// The last row uses a digit that belongs to no listed model and must fall back to the same range
// as the TS-440.
INSTANTIATE_TEST_SUITE_P(Models, RadioModelBandTest,
                         ::testing::Values(BandCase{"Ts711", '3', 144'000'000, 148'000'000},
                                           BandCase{"Ts811", '2', 430'000'000, 440'000'000},
                                           BandCase{"Ts940", '1', 100'000, 30'000'000},
                                           BandCase{"Ts440", '4', 100'000, 30'000'000},
                                           BandCase{"Ts140", '6', 100'000, 30'000'000},
                                           BandCase{"Unknown", '9', 100'000, 30'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// With AI off the set is silent, so the output is just the answer to the read after it, which
// proves the value was stored. The same 14.200 MHz that other models start on is refused by the
// two-metre one.
TEST(RadioModelModels, EachModelTunesItsOwnBand) {
  RadioModel twoMetre('3');
  EXPECT_EQ(twoMetre.feed("FA00144200000;FA;"), "FA00144200000;");
  EXPECT_EQ(twoMetre.feed("FA00014200000;"), "?;");
  RadioModel seventyCm('2');
  EXPECT_EQ(seventyCm.feed("FB00432100000;FB;"), "FB00432100000;");
  EXPECT_EQ(seventyCm.feed("ID;"), "ID002;");
}

}  // namespace
}  // namespace radiosim

namespace radiosim {
namespace {

// The refusal goes by prefix, so "FN1" blocks that one selection while "FN2;" still works. The
// empty answer to the latter shows it was accepted, AI being off.
TEST(RadioModelReject, CommandsWithTheRejectedPrefixAreRefusedAndChangeNothing) {
  RadioModel radio;
  radio.rejectCommands("FN1");
  EXPECT_EQ(radio.feed("FN1;"), "?;");
  EXPECT_EQ(radio.state().function, kVfoA);
  EXPECT_EQ(radio.feed("FN2;"), "");
  EXPECT_EQ(radio.state().function, kMemory);
}

}  // namespace
}  // namespace radiosim
