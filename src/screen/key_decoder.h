// Terminal input bytes to key texts: one character, or code 0 + a PC scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/clock.h"

namespace pelta {

/// A pure parser fed the bytes a terminal sends, with the time each one was read.
///
/// Ordinary and control keys come out as one character as sent (Enter is 13 in raw mode),
/// except DEL 127, which comes out as Backspace 8, and NUL, which is dropped (it would read as
/// the first half of an extended key). Function, cursor and page keys of xterm, screen, tmux and
/// the Linux console come out as "\0" + scan code (F1-F10 59-68, F11/F12 133/134, Home 71, Up 72,
/// PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81, Ins 82, Del 83). Alt + letter, sent as
/// ESC + letter or as an 8-bit meta byte (raw, or UTF-8 encoded by a UTF-8 terminal), comes out
/// as the letter's PC scan code (Alt-S 31). Other non-ASCII characters come out as their
/// code-page-437 byte when they have one. Modified keys (ESC [ 1 ; 2 P), unknown or truncated
/// sequences and Alt + non-letters are dropped whole: none of their bytes leak out as keys.
///
/// A lone ESC cannot be told from the start of a sequence until a short time has passed without
/// a further byte: deadline() says when, and tick() at or after it emits the ESC.
class KeyDecoder {
 public:
  static constexpr Millis kEscapeDelay = 25;

  /// One byte read at `now`. A pending ESC whose deadline has passed is decided first.
  void feed(unsigned char byte, Millis now);
  /// Time passes: decides a pending ESC or sequence whose deadline is at or before `now`.
  void tick(Millis now);
  /// When tick() must run to decide what is pending; none when nothing is.
  std::optional<Millis> deadline() const;

  bool hasKey() const { return !keys_.empty(); }
  /// The oldest decoded key, "" when none.
  std::string takeKey();

 private:
  enum class State { kGround, kEsc, kCsi, kCsiLinux, kSs3, kUtf8 };

  void step(unsigned char byte);
  void ground(unsigned char byte);
  void finishCsi(unsigned char final);
  void finishSs3(unsigned char final);
  void meta(unsigned char byte);
  void codePoint(char32_t cp);
  void emit(std::string key) { keys_.push_back(std::move(key)); }
  void emitAlt(unsigned char letter);

  std::deque<std::string> keys_;
  State state_ = State::kGround;
  std::string params_;     ///< parameter bytes of a CSI or SS3 sequence
  bool overlong_ = false;  ///< a sequence too long to be one we know
  unsigned char utf8Lead_ = 0;
  int utf8Seen_ = 0;  ///< continuation bytes seen
  int utf8Need_ = 0;  ///< continuation bytes still missing
  char32_t utf8Cp_ = 0;
  Millis last_ = 0;  ///< when the last byte of what is pending came
};

}  // namespace pelta
