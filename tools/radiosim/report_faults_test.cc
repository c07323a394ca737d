/*
 * Passes sequences of replies through one fault object and compares the results in order. The
 * table covers the truncation and letter counters, alone and overlapping; a separate test covers
 * the hundreds counter, which the table leaves at its default of zero. Counters persist between
 * calls, so a reply's place in the sequence decides its outcome.
 */
#include "radiosim/report_faults.h"

#include <gtest/gtest.h>

#include <vector>

namespace radiosim {
namespace {

const std::string kReport = "IF00014200000     +000000 0502000    ;";   // channel 05
const std::string kLetters = "IF00014200000     +000000 AB02000    ;";  // positions 27-28
// The first 20 characters of kReport and a ";", ending before the channel at index 26.
const std::string kCut = "IF00014200000     +0;";

struct FaultCase {
  const char* name;
  long truncate;
  long letters;
  std::vector<std::string> sent;
  std::vector<std::string> want;
};

class ReportFaultsTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReportFaultsTest, ChangesTheNextReportsOnly) {
  ReportFaults faults(GetParam().truncate, GetParam().letters);
  std::vector<std::string> got;
  for (const std::string& reply : GetParam().sent) got.push_back(faults.apply(reply));
  EXPECT_EQ(got, GetParam().want);
}

// In BothOverlap the first report uses up one of the two letter counts although the cut removes
// its letters, so only the second shows them.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReportFaultsTest,
    ::testing::Values(
        FaultCase{"None", 0, 0, {kReport, "ID004;"}, {kReport, "ID004;"}},
        FaultCase{"TruncateTwo", 2, 0, {kReport, kReport, kReport}, {kCut, kCut, kReport}},
        FaultCase{"LettersOne", 0, 1, {kReport, kReport}, {kLetters, kReport}},
        // Other replies pass untouched and are not counted.
        FaultCase{"OnlyReportsCount",
                  1,
                  1,
                  {"ID004;", "FA00014200000;", "?;",
                   "MR0005000037000001"
                   "0    ;",
                   kReport, kReport},
                  {"ID004;", "FA00014200000;", "?;",
                   "MR0005000037000001"
                   "0    ;",
                   kCut, kReport}},
        // Each fault counts on its own, from the first report.
        FaultCase{"BothOverlap", 1, 2, {kReport, kReport, kReport}, {kCut, kLetters, kReport}},
        // A reply that only starts like a report is not one.
        FaultCase{"NotAReport", 1, 1, {"IF;", "IF0001;"}, {"IF;", "IF0001;"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace radiosim

namespace radiosim {
namespace {

TEST(ReportFaults, HundredsOfMegahertzGoUpOnTheNextReportsOnly) {
  ReportFaults faults(0, 0, 1);
  EXPECT_EQ(faults.apply("ID004;"), "ID004;");
  // Index 4 goes from 0 to 1, so 14.2 MHz reads as 114.2 MHz; the identity reply before it left
  // the single count unspent.
  EXPECT_EQ(faults.apply("IF00014200000     +000000 0502000    ;"),
            "IF00114200000     +000000 0502000    ;");
  EXPECT_EQ(faults.apply("IF00014200000     +000000 0502000    ;"),
            "IF00014200000     +000000 0502000    ;");
}

}  // namespace
}  // namespace radiosim
