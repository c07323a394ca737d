/*
 * Text helpers that answer out-of-range or non-numeric input with an empty string or 0.
 */
#include "core/text.h"

namespace pelta {

std::string mid(std::string_view s, std::size_t pos, std::size_t len) {
  // Position 0 would wrap in pos - 1 and make substr throw.
  if (pos == 0 || pos > s.size()) return {};
  return std::string(s.substr(pos - 1, len));
}

long readNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Digits after the twelfth are dropped to prevent overflow: "1234567890123" gives
    // 123456789012.
    if (value < 100000000000L) value = value * 10 + (s[i] - '0');
  }
  return value;
}

bool beginsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace pelta
