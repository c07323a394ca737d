/*
 * Runs one table of texts through both matchers, so each row pins the anchored and the searching
 * answer for the same pattern side by side.
 */
#include "support/text_pattern.h"

#include <gtest/gtest.h>

namespace pelta::testing {
namespace {

TEST(TextPattern, DigitsAndRunsWithinALine) {
  struct Case {
    const char* text;
    const char* pattern;
    bool whole, contained;
  };
  // The row with the lines "a" and "b" around the match is the one where the answers differ: the
  // searching matcher finds the middle line, while the anchored one fails at the first character.
  const Case cases[] = {
      {"pelta 1.10.0\n", "pelta #.#.#\n", true, true},
      {"pelta 1..0\n", "pelta #.#.#\n", false, false},  // '#' is at least one digit
      {"pelta 1.1.0-rc\n", "pelta #.#.#\n", false, false},
      {"started (pelta 2.0.13)", "started (pelta #.#.#)", true, true},
      {"a\npelta: client gone: 127.0.0.1:40112 (0 clients)\nb",
       "pelta: client gone: 127.0.0.1:# (0 clients)\n", false, true},
      {"pelta: client gone: 127.0.0.1: (0 clients)\n",
       "pelta: client gone: 127.0.0.1:# (0 clients)\n", false, false},
      {"in /a/b; starting", "in *; starting", true, true},
      {"in /a\n/b; starting", "in *; starting", false, false},  // '*' stays within its line
  };
  for (const Case& c : cases) {
    // Names the failing row in the output, since all rows share these two expectations.
    SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
    EXPECT_EQ(matchesPattern(c.text, c.pattern), c.whole);
    EXPECT_EQ(containsPattern(c.text, c.pattern), c.contained);
  }
}

}  // namespace
}  // namespace pelta::testing
