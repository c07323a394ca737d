// Patterns for what a test expects of a text whose numbers vary (a version, a client's port):
// '#' stands for one or more digits, '*' for any run of characters within a line, and every other
// character for itself. They stand in for std::regex, whose headers GCC 12 warns about in the
// sanitized build.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelta::testing {

namespace detail {
/// Whether `pattern` matches the start of `text` (the whole of it when `whole`).
inline bool matchFrom(std::string_view text, std::string_view pattern, bool whole) {
  if (pattern.empty()) return !whole || text.empty();
  const char p = pattern.front();
  if (p != '#' && p != '*') {
    return !text.empty() && text.front() == p &&
           matchFrom(text.substr(1), pattern.substr(1), whole);
  }
  std::size_t run = 0;
  while (run < text.size() &&
         (p == '#' ? text[run] >= '0' && text[run] <= '9' : text[run] != '\n')) {
    ++run;
  }
  const std::size_t least = p == '#' ? 1 : 0;
  for (std::size_t n = run + 1; n-- > least;) {
    if (matchFrom(text.substr(n), pattern.substr(1), whole)) return true;
  }
  return false;
}
}  // namespace detail

/// True when the whole of `text` is of the form `pattern`.
inline bool matchesPattern(std::string_view text, std::string_view pattern) {
  return detail::matchFrom(text, pattern, true);
}

/// True when some part of `text` is of the form `pattern`.
inline bool containsPattern(std::string_view text, std::string_view pattern) {
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (detail::matchFrom(text.substr(at), pattern, false)) return true;
  }
  return false;
}

}  // namespace pelta::testing
