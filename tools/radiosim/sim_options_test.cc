/*
 * Checks parseOptions against two tables of command lines, one that must parse and one that must
 * be refused. Each row of the first table carries a predicate that looks at the resulting Options;
 * each row of the second carries the exact error text. Rows reach the parser through parse(),
 * which turns owned strings into the views it takes. The rows are independent of each other, so a
 * new case is a new row with its own name.
 */
#include "radiosim/sim_options.h"

#include <gtest/gtest.h>

#include <functional>

namespace radiosim {
namespace {

// The views in `args` point into `words`, which outlives the call. The result stays valid
// afterwards because ParsedOptions keeps its text in std::string members.
ParsedOptions parse(const std::vector<std::string>& words) {
  std::vector<std::string_view> args(words.begin(), words.end());
  return parseOptions(args);
}

// `name` becomes the last part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores, as GoogleTest requires.
struct GoodCase {
  const char* name;
  std::vector<std::string> args;
  std::function<bool(const Options&)> holds;
};

class SimOptionsGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(SimOptionsGoodTest, ParsesTheValue) {
  const ParsedOptions parsed = parse(GetParam().args);
  // An assertion that stops the test here shows the parser's message on failure; the predicate
  // below could only report false.
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(GetParam().holds(parsed.options));
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimOptionsGoodTest,
    ::testing::Values(
        GoodCase{"Defaults",
                 {},
                 [](const Options& o) {
                   // The seed is compared with a literal 1, not kDefaultNoiseSeed, so changing the
                   // constant fails this row.
                   return o.noise == 0 && o.noiseSeed == 1 && o.noiseForMs == -1 &&
                          o.truncateReports == 0 && o.channelLetters == 0;
                 }},
        GoodCase{"NoiseEdges", {"--noise", "1"}, [](const Options& o) { return o.noise == 1; }},
        GoodCase{"NoiseZero", {"--noise", "0"}, [](const Options& o) { return o.noise == 0; }},
        GoodCase{"NoiseFull",
                 {"--noise", "0.02", "--noise-seed", "18446744073709551615", "--noise-for", "1500"},
                 [](const Options& o) {
                   // The seed is 2^64 - 1, the largest value a uint64_t holds, so parsing through
                   // a signed or floating type would lose it. Comparing 0.02 with == works when
                   // the parser rounds the text to the same double as the compiler rounds the
                   // literal.
                   return o.noise == 0.02 && o.noiseSeed == 18446744073709551615u &&
                          o.noiseForMs == 1500;
                 }},
        GoodCase{"SeedBeforeNoise",
                 {"--noise-seed", "0", "--noise", "0.5"},
                 [](const Options& o) { return o.noiseSeed == 0 && o.noise == 0.5; }},
        GoodCase{
            "ReportFaults",
            {"--truncate-report", "3", "--letters-in-channel", "2", "--hundreds-in-frequency", "1"},
            [](const Options& o) {
              // Three different counts are used so that a value stored in a neighbouring field
              // makes the row fail.
              return o.truncateReports == 3 && o.channelLetters == 2 && o.hundredsInFrequency == 1;
            }},
        GoodCase{"Reject",
                 {"--reject", "FN1"},
                 [](const Options& o) { return o.rejectPrefix == "FN1"; }},
        GoodCase{"NoNewFaultsByDefault",
                 {},
                 [](const Options& o) {
                   return o.lostTerminators == 0 && o.powerOffMs == -1 && o.memoryFile.empty();
                 }},
        GoodCase{"LoseTerminator",
                 {"--lose-terminator", "4"},
                 [](const Options& o) { return o.lostTerminators == 4; }},
        GoodCase{"PowerCycle",
                 {"--power-cycle", "250:1500"},
                 [](const Options& o) { return o.powerOffMs == 250 && o.powerOnMs == 1500; }},
        GoodCase{"PowerCycleAtOnce",
                 {"--power-cycle", "0:0"},
                 [](const Options& o) { return o.powerOffMs == 0 && o.powerOnMs == 0; }},
        GoodCase{"Memory",
                 {"--memory", "/tmp/channels.txt"},
                 [](const Options& o) { return o.memoryFile == "/tmp/channels.txt"; }},
        GoodCase{"KeyedAtStartAndAtItsOwnPtt",
                 {"--transmitting", "--ptt-at", "2500"},
                 [](const Options& o) { return o.transmitting && o.pttAtMs == 2500; }},
        GoodCase{"NotKeyedByDefault",
                 {},
                 [](const Options& o) { return !o.transmitting && o.pttAtMs == -1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// `error` is the whole expected message, not a part of it, so rewording a message in the parser
// means changing the rows here too.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;
};

class SimOptionsBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimOptionsBadTest, NamesTheProblem) {
  // Only the message is compared; what the options hold after a failed parse is left open.
  EXPECT_EQ(parse(GetParam().args).error, GetParam().error);
}

// The same text is expected whether the value is absent, empty, malformed or out of range, so the
// six --noise rows share it.
const std::string kBadNoise = "bad or missing value for --noise";

// The seed and duration rows with a bad value also pass a valid --noise, so that the error is
// about the value and not the missing --noise, which has its own two rows. SeedTooBig is 2^64, one
// above the largest seed accepted in the table of good cases. "nan" needs its own row because
// every ordered comparison with NaN is false, so a test for p < 0 or p > 1 would let it through.
// For --power-cycle, 900:100 is refused while 0:0 is accepted above: the second time may equal the
// first but not precede it.
INSTANTIATE_TEST_SUITE_P(
    Options, SimOptionsBadTest,
    ::testing::Values(
        BadCase{"NoiseMissing", {"--noise"}, kBadNoise},
        BadCase{"NoiseAboveOne", {"--noise", "1.01"}, kBadNoise},
        BadCase{"NoiseNegative", {"--noise", "-0.1"}, kBadNoise},
        BadCase{"NoiseNotANumber", {"--noise", "nan"}, kBadNoise},
        BadCase{"NoiseTrailing", {"--noise", "0.5%"}, kBadNoise},
        BadCase{"NoiseEmpty", {"--noise", ""}, kBadNoise},
        BadCase{"SeedNegative",
                {"--noise", "0.1", "--noise-seed", "-1"},
                "bad or missing value for --noise-seed"},
        BadCase{"SeedTooBig",
                {"--noise", "0.1", "--noise-seed", "18446744073709551616"},
                "bad or missing value for --noise-seed"},
        BadCase{"NoiseForZero",
                {"--noise", "0.1", "--noise-for", "0"},
                "bad or missing value for --noise-for"},
        BadCase{"SeedWithoutNoise", {"--noise-seed", "5"}, "--noise-seed needs --noise"},
        BadCase{"ForWithoutNoise", {"--noise-for", "100"}, "--noise-for needs --noise"},
        BadCase{"TruncateZero",
                {"--truncate-report", "0"},
                "bad or missing value for --truncate-report"},
        BadCase{"TruncateWord",
                {"--truncate-report", "all"},
                "bad or missing value for --truncate-report"},
        BadCase{"LettersMissing",
                {"--letters-in-channel"},
                "bad or missing value for --letters-in-channel"},
        BadCase{"LettersNegative",
                {"--letters-in-channel", "-2"},
                "bad or missing value for --letters-in-channel"},
        BadCase{
            "LoseZero", {"--lose-terminator", "0"}, "bad or missing value for --lose-terminator"},
        BadCase{"LoseMissing", {"--lose-terminator"}, "bad or missing value for --lose-terminator"},
        BadCase{"PowerOnBeforeOff",
                {"--power-cycle", "900:100"},
                "bad or missing value for --power-cycle"},
        BadCase{"PowerCycleOneTime",
                {"--power-cycle", "100"},
                "bad or missing value for --power-cycle"},
        BadCase{"PowerCycleNegative",
                {"--power-cycle", "-1:100"},
                "bad or missing value for --power-cycle"},
        BadCase{"PowerCycleTrailing",
                {"--power-cycle", "100:200:300"},
                "bad or missing value for --power-cycle"},
        BadCase{"MemoryMissing", {"--memory"}, "bad or missing value for --memory"},
        BadCase{"MemoryEmpty", {"--memory", ""}, "bad or missing value for --memory"},
        BadCase{"PttAtNegative", {"--ptt-at", "-5"}, "bad or missing value for --ptt-at"},
        BadCase{"PttAtMissing", {"--ptt-at"}, "bad or missing value for --ptt-at"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace radiosim
