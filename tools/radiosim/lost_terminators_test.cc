#include "radiosim/lost_terminators.h"

#include <gtest/gtest.h>

#include <vector>

namespace radiosim {
namespace {

const std::string kReport = "IF00014200000     +000000 0502000    ;";

struct LossCase {
  const char* name;
  long count;
  std::vector<std::string> sent;
  std::vector<std::string> want;
};

class LostTerminatorsTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(LostTerminatorsTest, DropsTheTerminatorOfTheNextReplies) {
  LostTerminators loss(GetParam().count);
  std::vector<std::string> got;
  for (const std::string& reply : GetParam().sent) got.push_back(loss.apply(reply));
  EXPECT_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Loss, LostTerminatorsTest,
    ::testing::Values(LossCase{"None", 0, {"ID004;", kReport}, {"ID004;", kReport}},
                      // Answers, rejections and reports all count, in the order they go out.
                      LossCase{"EveryKindCounts",
                               3,
                               {kReport, "?;", "FA00014200000;", "ID004;"},
                               {kReport.substr(0, 37), "?", "FA00014200000", "ID004;"}},
                      // Bytes that end in no ";" have none to lose and are not counted.
                      LossCase{"NothingToLose", 1, {"", "ID00", "ID004;"}, {"", "ID00", "ID004"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace radiosim
