// How a key table's row names a key: the one test a key text is put to, for the panel's keys
// and the memory list's alike.
#pragma once

#include <string_view>

namespace pelta {

enum class KeyTest {
  kEscape,    ///< the one-character text of code 27
  kLetter,    ///< one of two one-character texts (upper and lower case)
  kControl,   ///< the code of the first character
  kExtended,  ///< first character code 0, last character the scan code
};

/// True when `key` is the key `test` and `code` name (`code`: the letter in upper case, the
/// control code or the scan code).
bool keyMatches(KeyTest test, int code, std::string_view key);

}  // namespace pelta
