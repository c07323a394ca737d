// In a GoogleTest program, every process a test started has ended by the time the test has: a
// process still there when a test is over (its fixture gone) fails that test, and is killed and
// reaped so that the next test starts clean. The program adopts its descendants' orphans, so a
// grandchild left by a child that died is found too.
#include <gtest/gtest.h>

#include "support/child_process.h"

namespace pelta::testing {
namespace {

class NoChildrenLeft : public ::testing::EmptyTestEventListener {
  // Listeners hear of a test's end in the reverse order of their adding: this one speaks before
  // the printer reports the test's result.
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const ChildLeft& c : endChildrenLeft()) {
      ADD_FAILURE() << "the test left process " << c.pid << " "
                    << (c.ended ? "unreaped" : "running") << ": " << c.name;
    }
  }
};

const bool kListening = [] {
  adoptOrphans();
  ::testing::UnitTest::GetInstance()->listeners().Append(new NoChildrenLeft);
  return true;
}();

}  // namespace
}  // namespace pelta::testing
