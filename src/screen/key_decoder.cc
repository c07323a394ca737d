#include "screen/key_decoder.h"

#include <array>

#include "core/text.h"
#include "screen/cp437.h"
#include "screen/scan_codes.h"

namespace pelta {

namespace {

using namespace scan;

struct FinalKey {
  char final;
  int scan;
};
// Finals of ESC [ x and ESC O x without parameters.
constexpr FinalKey kLetterKeys[] = {
    {'A', kUp},  {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome},
    {'F', kEnd}, {'P', kF1},   {'Q', kF2},    {'R', kF3},   {'S', kF4},
};

struct TildeKey {
  int number;
  int scan;
};
// ESC [ n ~ as sent by xterm, screen, tmux, rxvt and the Linux console.
constexpr TildeKey kTildeKeys[] = {
    {1, kHome}, {2, kInsert}, {3, kDelete}, {4, kEnd},  {5, kPgUp}, {6, kPgDn}, {7, kHome},
    {8, kEnd},  {11, kF1},    {12, kF2},    {13, kF3},  {14, kF4},  {15, kF5},  {17, kF6},
    {18, kF7},  {19, kF8},    {20, kF9},    {21, kF10}, {23, kF11}, {24, kF12},
};

// PC scan codes of the letters A..Z (the keys' positions on the keyboard).
constexpr std::array<int, 26> kAltLetter = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
static_assert(kAltLetter['S' - 'A'] == kAltS, "Alt-S, the split key, is the letter's scan code");

bool isLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Longest parameter text of a sequence we know ("24").
constexpr std::size_t kMaxParams = 8;

}  // namespace

void KeyDecoder::feed(unsigned char byte, Millis now) {
  tick(now);
  last_ = now;
  step(byte);
}

void KeyDecoder::tick(Millis now) {
  if (state_ == State::kGround || now < last_ + kEscapeDelay) return;
  if (state_ == State::kEsc) {
    emit(std::string(1, kEsc));
  } else if (state_ == State::kUtf8 && utf8Seen_ == 0) {
    meta(utf8Lead_);  // a lone high byte: 8-bit meta, not the start of a character
  }
  // A truncated CSI, SS3 or UTF-8 sequence is dropped.
  state_ = State::kGround;
}

std::optional<Millis> KeyDecoder::deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return last_ + kEscapeDelay;
}

std::string KeyDecoder::takeKey() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::step(unsigned char byte) {
  switch (state_) {
    case State::kGround:
      ground(byte);
      return;
    case State::kEsc:
      if (byte == kEsc) {
        emit(std::string(1, kEsc));  // the first ESC was a key; the second may start a sequence
      } else if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        params_.clear();
        overlong_ = false;
      } else if (isLetter(byte)) {
        state_ = State::kGround;
        emitAlt(byte);
      } else if (byte >= 0x80) {
        state_ = State::kGround;  // Alt + a non-ASCII character: the character alone
        ground(byte);
      } else {
        state_ = State::kGround;  // Alt + a key that has no scan code here
      }
      return;
    case State::kCsi:
    case State::kSs3:
      if (state_ == State::kCsi && params_.empty() && !overlong_ && byte == '[') {
        state_ = State::kCsiLinux;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (params_.size() < kMaxParams) {
          params_.push_back(static_cast<char>(byte));
        } else {
          overlong_ = true;
        }
      } else if (byte >= 0x40 && byte <= 0x7E) {
        const bool csi = state_ == State::kCsi;
        state_ = State::kGround;
        csi ? finishCsi(byte) : finishSs3(byte);
      } else {
        state_ = State::kGround;  // not part of any sequence: drop what came, take the byte anew
        ground(byte);
      }
      return;
    case State::kCsiLinux:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        emit(extendedKey(kF1 + (byte - 'A')));
      } else if (byte < 0x20 || byte > 0x7E) {
        ground(byte);
      }
      return;
    case State::kUtf8:
      if ((byte & 0xC0) == 0x80) {
        utf8Cp_ = (utf8Cp_ << 6) | (byte & 0x3F);
        ++utf8Seen_;
        if (--utf8Need_ == 0) {
          state_ = State::kGround;
          codePoint(utf8Cp_);
        }
        return;
      }
      state_ = State::kGround;
      if (utf8Seen_ == 0) meta(utf8Lead_);  // a meta byte followed by something else
      ground(byte);
      return;
  }
}

void KeyDecoder::ground(unsigned char byte) {
  if (byte == kEsc) {
    state_ = State::kEsc;
  } else if (byte == 127) {
    emit(std::string(1, '\b'));
  } else if (byte == 0) {
    // Ctrl-Space: a lone code 0 would read as half an extended key.
  } else if (byte < 0x80) {
    emit(std::string(1, static_cast<char>(byte)));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::kUtf8;
    utf8Lead_ = byte;
    utf8Seen_ = 0;
    utf8Need_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    utf8Cp_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
  } else {
    meta(byte);
  }
}

void KeyDecoder::finishCsi(unsigned char final) {
  // Modifiers (";"), private markers ("<=>?"), intermediates and overlong texts: not a key we use.
  if (overlong_) return;
  for (char c : params_) {
    if (c < '0' || c > '9') return;
  }
  if (final == '~') {
    if (params_.empty()) return;
    const int number = std::stoi(params_);
    for (const auto& k : kTildeKeys) {
      if (k.number == number) emit(extendedKey(k.scan));
    }
    return;
  }
  if (!params_.empty() && params_ != "1") return;
  for (const auto& k : kLetterKeys) {
    if (k.final == final) emit(extendedKey(k.scan));
  }
}

void KeyDecoder::finishSs3(unsigned char final) {
  if (!params_.empty() || overlong_) return;
  for (const auto& k : kLetterKeys) {
    if (k.final == final) emit(extendedKey(k.scan));
  }
}

void KeyDecoder::meta(unsigned char byte) {
  const unsigned char low = byte & 0x7F;
  if (isLetter(low)) emitAlt(low);
}

void KeyDecoder::codePoint(char32_t cp) {
  // A UTF-8 terminal sends an 8-bit meta key as the Latin-1 character of that byte.
  if (cp >= 0x80 && cp <= 0xFF && isLetter(static_cast<unsigned char>(cp & 0x7F))) {
    emitAlt(static_cast<unsigned char>(cp & 0x7F));
    return;
  }
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (cp437Glyph(static_cast<unsigned char>(b)) == cp) {
      emit(std::string(1, static_cast<char>(b)));
      return;
    }
  }
}

void KeyDecoder::emitAlt(unsigned char letter) {
  const int index = (letter | 0x20) - 'a';
  emit(extendedKey(kAltLetter[index]));
}

}  // namespace pelta
