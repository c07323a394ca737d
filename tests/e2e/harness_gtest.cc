// In a GoogleTest suite, a problem the harness finds with a process it ran (a sanitizer report, a
// process that would not end) fails the test that is running.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

const bool kHandlerSet = [] {
  setProblemHandler([](const std::string& what) { ADD_FAILURE() << what; });
  return true;
}();

}  // namespace
}  // namespace e2e
