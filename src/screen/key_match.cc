/*
 * Tests a key text, one character or code 0 plus a scan code, against one table entry.
 */
#include "screen/key_match.h"

#include <cctype>

namespace pelta {

bool keyMatches(KeyTest test, int code, std::string_view key) {
  if (key.empty()) return false;
  const auto first = static_cast<unsigned char>(key.front());
  switch (test) {
    case KeyTest::kEscape:
      return key.size() == 1 && first == 27;
    case KeyTest::kLetter:
      return key.size() == 1 && (first == code || first == std::tolower(code));
    case KeyTest::kControl:
      return first == code;
    case KeyTest::kExtended:
      // Alt-S is code 0 then 31, so it matches code 31 here.
      return first == 0 && static_cast<unsigned char>(key.back()) == code;
  }
  return false;
}

}  // namespace pelta
