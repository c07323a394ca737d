// The layouts of the radio's replies: which positions the program reads and what kind of
// character each must hold. A reply that does not fit its layout is line noise: it is not
// decoded, not shown, never used to build a command, and never ends a wait.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelta {

/// Where the reply in a text that ends in ";" begins, past any line noise before it: a reply is
/// "?;" or two capital letters followed by digits, blanks and signs. Returns npos when the text
/// holds nothing of that shape.
std::size_t replyStart(std::string_view text);

/// True when `reply` (from its two-letter prefix to its ";") has every position that decoding
/// reads, each with the right kind of character. Replies the program does not decode need only
/// the reply shape. Extra characters before the ";" are allowed.
bool wellFormed(std::string_view reply);

/// True for the replies the program reads ("?;", IF, FA, FB, MR, ID).
bool knownReply(std::string_view reply);

}  // namespace pelta
