/*
 * Checks the memory file from text to disk. One fixture image is formatted, parsed back and saved
 * and loaded again, so the tests agree on what the same channels look like in each form. A table
 * of bad texts then pins the exact error for each rule of the format, and the last test covers
 * paths that cannot be read or written as asked.
 */
#include "radiosim/memory_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "radiosim/sim_test_support.h"

namespace radiosim {
namespace {

// Both bounds are allowed values: the fixture stores a channel at each of them, and the bad cases
// go one hertz beyond.
constexpr std::int64_t kMinHz = 100'000;
constexpr std::int64_t kMaxHz = 30'000'000;

// The transmit array starts at channel 90, so index 5 is the other half of channel 95 and index 9
// belongs to channel 99, whose receive half stays empty.
MemoryImage fixture() {
  MemoryImage image;
  image.receive[0] = {true, 3'700'000, kLsb, false};
  image.receive[42] = {true, 100'000, kAm, true};
  image.receive[95] = {true, 14'195'000, kUsb, false};
  image.transmit[5] = {true, 14'295'000, kCw, true};
  image.transmit[9] = {true, 30'000'000, kCwn, false};  // a transmit half on its own
  return image;
}

TEST(MemoryFile, FormatsOneLineAStoredHalfInChannelOrder) {
  EXPECT_EQ(formatMemoryFile(fixture()),
            "# radiosim memory channels: channel half hertz mode lockout\n"
            "00 rx 3700000 1 0\n"
            "42 rx 100000 5 1\n"
            "95 rx 14195000 2 0\n"
            "95 tx 14295000 3 1\n"
            "99 tx 30000000 7 0\n");
}

TEST(MemoryFile, ReadsBackWhatItWrote) {
  const ParsedMemory parsed = parseMemoryFile(formatMemoryFile(fixture()), kMinHz, kMaxHz);
  ASSERT_EQ(parsed.error, "");
  ASSERT_TRUE(parsed.image);
  EXPECT_EQ(*parsed.image, fixture());
  // Empty text is a valid file with nothing stored, so it gives an image. That differs from a file
  // that does not exist, which gives none.
  EXPECT_EQ(*parseMemoryFile("", kMinHz, kMaxHz).image, MemoryImage{});  // every channel empty
}

// The text also lists channel 95 before 42 and ends without a newline, so neither the order of
// lines nor the final newline matters.
TEST(MemoryFile, ToleratesCommentsBlankLinesTabsAndCrLf) {
  const ParsedMemory parsed = parseMemoryFile(
      "\n# a note\r\n  00\trx  3700000 1 0\r\n\n95 rx 14195000 2 0\n95 tx 14295000 3 1\n"
      "42 rx 100000 5 1\n99 tx 30000000 7 0",
      kMinHz, kMaxHz);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(*parsed.image, fixture());
}

struct BadCase {
  const char* name;
  std::string text;
  std::string error;
};

// Each case expects the full error text, so the line number is checked along with the reason.
class MemoryFileBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(MemoryFileBadTest, NamesTheLineAndTheProblem) {
  const ParsedMemory parsed = parseMemoryFile(GetParam().text, kMinHz, kMaxHz);
  EXPECT_FALSE(parsed.image);
  EXPECT_EQ(parsed.error, GetParam().error);
}

const std::string kGood = "00 rx 3700000 1 0\n";

// The checks run from left to right after the field count, and the first to fail names the error.
// A case therefore breaks one rule and keeps those before it: the control bytes are the first of
// five fields, so the count passes and the channel is what fails.
INSTANTIATE_TEST_SUITE_P(
    Bad, MemoryFileBadTest,
    ::testing::Values(
        BadCase{"TooFewFields", kGood + "01 rx 3700000 1\n",
                "line 2: want: channel half hertz mode lockout"},
        BadCase{"TooManyFields", "01 rx 3700000 1 0 x\n",
                "line 1: want: channel half hertz mode lockout"},
        BadCase{"OneDigitChannel", "1 rx 3700000 1 0\n", "line 1: channel is not two digits"},
        BadCase{"ThreeDigitChannel", "100 rx 3700000 1 0\n", "line 1: channel is not two digits"},
        BadCase{"UnknownHalf", "01 RX 3700000 1 0\n", "line 1: half is not rx or tx"},
        BadCase{"TransmitBelow90", "89 tx 3700000 1 0\n",
                "line 1: only channels 90-99 have a tx half"},
        BadCase{"BelowBand", "01 rx 99999 1 0\n", "line 1: frequency is not in the model's band"},
        BadCase{"AboveBand", "01 rx 30000001 1 0\n",
                "line 1: frequency is not in the model's band"},
        BadCase{"Signed", "01 rx +3700000 1 0\n", "line 1: frequency is not in the model's band"},
        BadCase{"Overflow", "01 rx 99999999999999999999 1 0\n",
                "line 1: frequency is not in the model's band"},
        BadCase{"ModeZero", "01 rx 3700000 0 0\n", "line 1: mode is not 1-7"},
        BadCase{"ModeEight", "01 rx 3700000 8 0\n", "line 1: mode is not 1-7"},
        BadCase{"Lockout", "01 rx 3700000 1 2\n", "line 1: lockout is not 0 or 1"},
        BadCase{"Twice", kGood + "\n" + kGood, "line 3: this half is listed twice"},
        // The error never repeats the line's bytes, so a control sequence cannot reach a terminal.
        BadCase{"ControlBytes", "\x1b[2J 01 rx 3700000 1\n", "line 1: channel is not two digits"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryFile, SavesThroughATemporaryFileAndLoadsBack) {
  const std::string path = radiosim::testing::tempPath("channels.txt");
  EXPECT_EQ(saveMemoryFile(path, fixture()), "");
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  // A leftover temporary file would mean that the save had copied the text or stopped before the
  // rename.
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);  // renamed away
  const ParsedMemory loaded = loadMemoryFile(path, kMinHz, kMaxHz);
  ASSERT_EQ(loaded.error, "");
  EXPECT_EQ(*loaded.image, fixture());
}

TEST(MemoryFile, MissingFileIsNoErrorAndABadOneNamesItself) {
  const std::string missing = radiosim::testing::tempPath("no-such-channels.txt");
  const ParsedMemory none = loadMemoryFile(missing, kMinHz, kMaxHz);
  EXPECT_FALSE(none.image);
  EXPECT_EQ(none.error, "");

  const std::string bad = radiosim::testing::tempPath("bad-channels.txt");
  // The stream is a temporary object, destroyed at the end of this statement, so the text is
  // flushed and the file closed before it is loaded.
  std::ofstream(bad) << kGood << "07 tx 7000000 1 0\n";
  EXPECT_EQ(loadMemoryFile(bad, kMinHz, kMaxHz).error,
            bad + ": line 2: only channels 90-99 have a tx half");
  // The parent directory does not exist, so the temporary file cannot be opened. Only the start of
  // the error is compared, which keeps the system's own wording out of the test.
  EXPECT_EQ(saveMemoryFile(missing + "/under-a-file", fixture()).substr(0, missing.size()),
            missing);
}

}  // namespace
}  // namespace radiosim
