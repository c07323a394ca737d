// Code page 437: every byte has a visible glyph, so no data byte reaches the terminal as a control.
#pragma once

#include <string>
#include <string_view>

namespace pelta {

/// The Unicode glyph of a CP437 byte (never a C0 or C1 control code).
char32_t cp437Glyph(unsigned char byte);
/// The UTF-8 text of CP437 bytes.
std::string cp437ToUtf8(std::string_view bytes);
/// Appends the UTF-8 form of a code point below U+10000.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace pelta
