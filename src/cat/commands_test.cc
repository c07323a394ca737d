/*
 * Checks the command builders in three ways. Tables compare built text with literals, for ordinary
 * values and for values outside their fields. Memory writes are then turned into replies and
 * decoded again, and finally they are sent to a simulated radio and read back. Each test makes its
 * own data, so the order in which they run does not matter.
 */
#include "cat/commands.h"

#include <gtest/gtest.h>

#include "radiosim/radio_model.h"

namespace pelta::cat {
namespace {

// Command and answer are compared separately, because several queries share the prefix "IF" and
// differ only in their text.
TEST(CatCommands, EachQueryNamesTheReplyThatAnswersIt) {
  struct Case {
    Query query;
    const char* command;
    const char* answer;
  } cases[] = {
      {askIdentity(), "ID;", "ID"},
      {askReports(), "AI1;", "IF"},
      {askStatus(), "IF;", "IF"},
      {askFrequency(Vfo::kA), "FA;", "FA"},
      {askFrequency(Vfo::kB), "FB;", "FB"},
      {askMemory(5), "MR0005;", "MR"},
      {askMemory(93, true), "MR1093;", "MR"},
      {thenStatus(selectFunction(Function::kVfoB)), "FN1;IF;", "IF"},
      {thenStatus(setFrequency(Vfo::kA, 7'074'000)), "FA00007074000;IF;", "IF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.query.command, c.command);
    // Prints the command on failure, since the prefix alone would not tell which row failed.
    EXPECT_EQ(c.query.answer, c.answer) << c.command;
  }
}

// The expected texts are written out by hand, so a mistake in a shared digit helper cannot change
// both sides alike. The two memory writes are split into adjacent literals, which the compiler
// joins; the break falls between the mode digit and the lockout digit.
TEST(CatCommands, EachBuilderMakesTheRadiosText) {
  struct Case {
    std::string built;
    const char* text;
  } cases[] = {
      {identityQuery(), "ID;"},
      {autoInformation(true), "AI1;"},
      {autoInformation(false), "AI0;"},
      {statusQuery(), "IF;"},
      {frequencyQuery(Vfo::kA), "FA;"},
      {frequencyQuery(Vfo::kB), "FB;"},
      {setFrequency(Vfo::kA, 14'074'000), "FA00014074000;"},
      {setFrequency(Vfo::kB, 144'200'000), "FB00144200000;"},
      {setFrequency(Vfo::kA, 0), "FA00000000000;"},
      {setMode(Mode::kLsb), "MD1;"},
      {setMode(Mode::kCwn), "MD7;"},
      {selectFunction(Function::kVfoA), "FN0;"},
      {selectFunction(Function::kVfoB), "FN1;"},
      {selectFunction(Function::kMemory), "FN2;"},
      {clearOffset(), "RC;"},
      {rit(true), "RT1;"},
      {rit(false), "RT0;"},
      {xit(true), "XT1;"},
      {xit(false), "XT0;"},
      {receive(), "RX;"},
      {transmit(), "TX;"},
      {stepUp(), "UP;"},
      {stepDown(3), "DN;DN;DN;"},
      {offsetUp(), "RU;"},
      {offsetDown(2), "RD;RD;"},
      {stepUp(0), ""},
      {scan(true), "SC1;"},
      {split(false), "SP0;"},
      {tuner(true), "AT1;"},
      {lock(false), "LK0;"},
      {memoryRead(5), "MR0005;"},
      {memoryRead(99), "MR0099;"},
      {memoryRead(95, true), "MR1095;"},
      {memorySelect(5), "MC05;"},
      {memoryWrite({.channel = 7, .frequency = 21'300'000, .mode = Mode::kUsb}),
       "MW0 07000213000002"
       "0    ;"},
      {memoryWrite({.channel = 92,
                    .transmitHalf = true,
                    .frequency = 7'040'000,
                    .mode = Mode::kCw,
                    .lockout = true}),
       "MW1 92000070400003"
       "1    ;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.text);
}

// Covers both ends of the clamping. 123456789012 Hz has twelve digits and must become eleven
// nines, not lose its first digit, and negative numbers become zeros. The memory write names no
// mode, so its mode digit is 0.
TEST(CatCommands, ValuesOutsideAFieldCannotChangeTheTextsShape) {
  struct Case {
    std::string built;
    const char* text;
  } cases[] = {
      {setFrequency(Vfo::kA, -1), "FA00000000000;"},
      {setFrequency(Vfo::kB, 123'456'789'012), "FB99999999999;"},
      {memoryRead(100), "MR0099;"},
      {memoryRead(-5), "MR0000;"},
      {memorySelect(1000), "MC99;"},
      {memoryWrite({.channel = -1, .frequency = -7}),
       "MW0 00000000000000"
       "0    ;"},
      {stepDown(-3), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.text);
}

TEST(CatCommands, AMemoryWriteHoldsWhatTheMemoryReplyReadsBack) {
  // The second entry sets both flags and a two-digit channel, so a flag dropped or two fields
  // swapped shows up as a difference.
  const MemoryReply channels[] = {
      {.channel = 0, .frequency = 3'700'000, .mode = Mode::kLsb},
      {.channel = 95,
       .transmitHalf = true,
       .frequency = 29'600'000,
       .mode = Mode::kFm,
       .lockout = true},
      {.channel = 50},  // empty: frequency 0, mode 0
  };
  for (const MemoryReply& m : channels) {
    std::string text = memoryWrite(m);
    // 24 is 2 letters, half, blank, 2 channel digits, 11 frequency digits, mode, lockout, 4 blanks
    // and ";". It is an ASSERT because the lines below index and decode the text.
    ASSERT_EQ(text.size(), 24u) << text;
    text[1] = 'R';  // the answer to MR has the layout MW writes
    ASSERT_TRUE(wellFormed(text)) << text;
    EXPECT_EQ(decodeMemory(text), m) << text;
  }
}

TEST(CatCommands, TheSimulatedRadioStoresAndAnswersTheChannelsWritten) {
  // One radio serves all the rows, so what earlier rows stored is still there when later ones are
  // written.
  radiosim::RadioModel radio;
  const MemoryReply channels[] = {
      {.channel = 3, .frequency = 7'040'000, .mode = Mode::kCw, .lockout = true},
      {.channel = 91, .frequency = 14'200'000, .mode = Mode::kUsb},
      {.channel = 91, .transmitHalf = true, .frequency = 14'250'000, .mode = Mode::kUsb},
  };
  for (const MemoryReply& m : channels) {
    EXPECT_EQ(radio.feed(memoryWrite(m)), "") << memoryWrite(m);  // taken: no answer, no "?;"
    // Reads back the same half that was written. The halves of channel 91 differ, 14.200 and
    // 14.250 MHz, so a reply from the wrong half fails the comparison.
    const std::string reply = radio.feed(memoryRead(m.channel, m.transmitHalf));
    ASSERT_TRUE(wellFormed(reply)) << reply;
    EXPECT_EQ(decodeMemory(reply), m) << reply;
  }
}

}  // namespace
}  // namespace pelta::cat
