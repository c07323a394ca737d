// Texts as the program keeps them: 8-bit code-page-437 strings, positions counted from 1.
#pragma once

#include <string>
#include <string_view>

namespace pelta {

/// Characters `pos` .. `pos + len - 1` (counted from 1) of `s`; fewer or none past the end.
std::string mid(std::string_view s, std::size_t pos, std::size_t len);

/// Leading blanks skipped, then the digits that follow as a decimal number; 0 without digits.
long readNumber(std::string_view s);

/// True when the first characters of `text`, as many as `prefix` has, equal `prefix`.
/// An empty prefix always matches; a text shorter than the prefix never does.
bool beginsWith(std::string_view text, std::string_view prefix);

/// A flag is on only when it is exactly "1".
inline bool isOn(std::string_view flag) {
  return flag == "1";
}

/// The two-character text of an extended key: code 0, then the scan code.
inline std::string extendedKey(int scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

inline constexpr char kEsc = 27;

}  // namespace pelta
