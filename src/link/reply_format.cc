#include "link/reply_format.h"

#include <string>

namespace pelta {

namespace {

/// What one position must hold.
enum class Kind : char {
  kDigit = 'd',  ///< 0 to 9
  kFlag = 'f',   ///< 0 or 1
  kSign = 's',   ///< + or -
  kAny = '.',    ///< not read
};

/// A reply layout: its prefix, and from position 3 on the kind of each position, one character a
/// position (see Kind), up to the reply's full length: a byte lost anywhere on the line, also in
/// a part that is not read, would shift what is read. Positions past the pattern may follow.
struct Layout {
  std::string_view prefix;
  std::string_view pattern;
};

// Status report, 38 characters with its ";": frequency 3-13, offset sign 19 and digits 20-23,
// RIT 24, XIT 25, channel 27-28, TX 29, mode 30, function 31, scan 32, split 33, 34-37 not read.
constexpr Layout kLayouts[] = {
    {"IF", "ddddddddddd.....sddddff.ddfddff...."},
    {"FA", "ddddddddddd"},
    {"FB", "ddddddddddd"},
    // Memory channel, 24 characters: frequency 7-17, mode 18, 19-23 not read.
    {"MR", "....dddddddddddd....."},
    // Identity: the model digits 3-5.
    {"ID", "ddd"},
};

bool fits(char c, char kind) {
  switch (static_cast<Kind>(kind)) {
    case Kind::kDigit:
      return c >= '0' && c <= '9';
    case Kind::kFlag:
      return c == '0' || c == '1';
    case Kind::kSign:
      return c == '+' || c == '-';
    case Kind::kAny:
      return c != ';';
  }
  return false;
}

bool isBody(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-';
}
bool isLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

std::size_t replyStart(std::string_view text) {
  if (text.size() < 2 || text.back() != ';') return std::string_view::npos;
  std::size_t p = text.size() - 1;
  if (text[p - 1] == '?') return p - 1;
  while (p > 0 && isBody(text[p - 1])) --p;
  if (p >= 2 && isLetter(text[p - 1]) && isLetter(text[p - 2])) return p - 2;
  return std::string_view::npos;
}

bool knownReply(std::string_view reply) {
  if (reply == "?;") return true;
  for (const Layout& layout : kLayouts) {
    if (reply.substr(0, 2) == layout.prefix) return true;
  }
  return false;
}

bool wellFormed(std::string_view reply) {
  if (reply == "?;") return true;
  if (replyStart(reply) != 0) return false;
  for (const Layout& layout : kLayouts) {
    if (reply.substr(0, 2) != layout.prefix) continue;
    const std::string_view body = reply.substr(2, reply.size() - 3);  // without prefix and ";"
    if (body.size() < layout.pattern.size()) return false;
    for (std::size_t i = 0; i < layout.pattern.size(); ++i) {
      if (!fits(body[i], layout.pattern[i])) return false;
    }
    return true;
  }
  return true;
}

}  // namespace pelta
