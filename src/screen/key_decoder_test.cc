/*
 * Checks which keys KeyDecoder makes of terminal bytes, and when. The table-driven test sends
 * whole byte strings through decode(), which gives every byte the same time, so only byte order
 * matters there. The other tests drive a decoder by hand with chosen times around the escape
 * deadline. Time is a plain number passed to feed() and tick(), so nothing here waits on a clock.
 */
#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace pelta {
namespace {

using Keys = std::vector<std::string>;

std::string ext(int scan) {
  return extendedKey(scan);
}
const std::string kEscKey(1, kEsc);
/// The short escape timer that tells a lone ESC from a key sequence: 25 ms, ncurses' ESCDELAY
/// as the program sets it.
constexpr Millis kLoneEscMs = 25;

// Feeds all bytes at once (no gap), then lets time pass well beyond every deadline.
Keys decode(const std::string& bytes) {
  KeyDecoder d;
  for (unsigned char b : bytes) d.feed(b, 1000);
  // Settles a trailing ESC or lone high byte, which has no later byte to decide it: its deadline
  // is 1025.
  d.tick(1000 + 1000);
  EXPECT_FALSE(d.deadline().has_value()) << "something still pending";
  Keys keys;
  while (d.hasKey()) keys.push_back(d.takeKey());
  return keys;
}

struct Case {
  const char* name;
  // A plain literal converts only up to its first NUL, so a case with a zero byte must build the
  // string by length.
  std::string bytes;
  Keys keys;
};

TEST(KeyDecoder, DecodesTheKeysOfEachTerminal) {
  // In the raw meta case, F3 opens a UTF-8 character but D3 is no continuation byte, so F3 falls
  // back to meta 's' (F3 & 7F = 73 hex). D3 then waits for the final tick to become 'S'.
  const Case cases[] = {
      {"plain text", "ab1", {"a", "b", "1"}},
      {"Ctrl-C, Ctrl-S and Enter as sent", "\x03\x13\r\n", {"\x03", "\x13", "\r", "\n"}},
      {"DEL is Backspace", "\x7f", {"\b"}},
      {"Ctrl-Space is dropped", std::string(1, '\0') + "x", {"x"}},
      {"xterm F1-F4", "\eOP\eOQ\eOR\eOS", {ext(59), ext(60), ext(61), ext(62)}},
      {"vt220 F1-F5",
       "\e[11~\e[12~\e[13~\e[14~\e[15~",
       {ext(59), ext(60), ext(61), ext(62), ext(63)}},
      {"F6-F10", "\e[17~\e[18~\e[19~\e[20~\e[21~", {ext(64), ext(65), ext(66), ext(67), ext(68)}},
      {"F11 F12", "\e[23~\e[24~", {ext(133), ext(134)}},
      {"Linux console F1-F5",
       "\e[[A\e[[B\e[[C\e[[D\e[[E",
       {ext(59), ext(60), ext(61), ext(62), ext(63)}},
      {"arrows, normal cursor mode", "\e[A\e[B\e[C\e[D", {ext(72), ext(80), ext(77), ext(75)}},
      {"arrows, application cursor mode", "\eOA\eOB\eOC\eOD", {ext(72), ext(80), ext(77), ext(75)}},
      {"pages", "\e[5~\e[6~", {ext(73), ext(81)}},
      {"Home/End xterm", "\e[H\e[F\eOH\eOF", {ext(71), ext(79), ext(71), ext(79)}},
      {"Home/End screen and Linux", "\e[1~\e[4~\e[7~\e[8~", {ext(71), ext(79), ext(71), ext(79)}},
      {"Ins Del", "\e[2~\e[3~", {ext(82), ext(83)}},
      {"Alt-S from ESC s and ESC S", "\es\eS", {ext(31), ext(31)}},
      {"Alt-S from raw 8-bit meta", "\xf3\xd3", {ext(31), ext(31)}},
      {"Alt-S from 8-bit meta in UTF-8", "\xc3\xb3\xc3\x93", {ext(31), ext(31)}},
      {"other Alt letters", "\ea\eq\ez\em", {ext(30), ext(16), ext(44), ext(50)}},
      {"Alt + non-letter dropped", "\e1\e.x", {"x"}},
      {"UTF-8 character to its code page 437 byte", "\xc2\xb0\xe2\x94\x80", {"\xf8", "\xc4"}},
      {"UTF-8 character without a CP437 byte dropped", "\xe2\x82\xacx", {"x"}},
      {"ESC ESC is ESC then the sequence", "\e\eOP", {kEscKey, ext(59)}},
      {"ESC ESC ESC then s", "\e\e\es", {kEscKey, kEscKey, ext(31)}},
      {"modified keys dropped", "\e[1;2P\e[1;5A\e[15;2~x", {"x"}},
      {"unknown finals dropped", "\e[Z\e[I\eOx\e[99~\e[?1;2cy", {"y"}},
      {"overlong parameters dropped whole", "\e[1111111111111111111111111~z", {"z"}},
      {"unknown Linux console key dropped", "\e[[Zq", {"q"}},
      {"sequence cut by a control byte", "\e[1\x03", {"\x03"}},
      {"sequence cut by ESC restarts", "\e[1\e[A", {ext(72)}},
      {"trailing lone ESC after a key", "a\e", {"a", kEscKey}},
      {"truncated CSI at the end dropped", "\e[2", {}},
      {"truncated SS3 dropped", "\eO", {}},
      {"truncated UTF-8 dropped", "\xe2\x94", {}},
      {"stray continuation bytes dropped", "\x80\xbfk", {"k"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoder, LoneEscWaitsForItsDeadline) {
  KeyDecoder d;
  EXPECT_FALSE(d.deadline());
  d.feed(kEsc, 100);
  ASSERT_EQ(d.deadline(), 100 + kLoneEscMs);
  // At 124 the ESC must still wait; at 125 it comes out, because tick() holds back only while the
  // time is below the deadline.
  d.tick(100 + kLoneEscMs - 1);
  EXPECT_FALSE(d.hasKey());
  d.tick(100 + kLoneEscMs);
  EXPECT_EQ(d.takeKey(), kEscKey);
  EXPECT_FALSE(d.deadline());
  EXPECT_EQ(d.takeKey(), "");
}

TEST(KeyDecoder, ByteAfterTheDeadlineIsAKeyOfItsOwn) {
  // No tick ran in between: the late byte itself decides the ESC first.
  KeyDecoder d;
  d.feed(kEsc, 0);
  // feed() runs tick(30) before taking the byte; 30 is past the deadline of 25, so 's' arrives
  // with nothing pending.
  d.feed('s', kLoneEscMs + 5);
  EXPECT_EQ(d.takeKey(), kEscKey);
  EXPECT_EQ(d.takeKey(), "s");

  // Within the delay it is Alt-S.
  d.feed(kEsc, 100);
  d.feed('s', 101);
  EXPECT_EQ(d.takeKey(), ext(31));
}

TEST(KeyDecoder, SequenceArrivingInPiecesWithinTheDelay) {
  KeyDecoder d;
  d.feed(kEsc, 0);
  d.feed('[', 20);
  d.feed('1', 40);  // each byte extends the deadline
  EXPECT_EQ(d.deadline(), 40 + kLoneEscMs);
  d.feed('5', 60);
  // The sequence spans 80 ms, but no gap exceeds 20 ms, so it never expires. Parameter 15 maps to
  // F5, 59 + 4 = 63.
  d.feed('~', 80);
  EXPECT_EQ(d.takeKey(), ext(63));
  EXPECT_FALSE(d.hasKey());
}

TEST(KeyDecoder, LoneMetaByteIsDecidedAtTheDeadline) {
  KeyDecoder d;
  d.feed(0xF3, 0);  // could start a UTF-8 character
  EXPECT_TRUE(d.deadline());
  EXPECT_FALSE(d.hasKey());
  // With no continuation byte seen, F3 counts as meta 's'. Had one arrived, tick() would drop the
  // character as truncated.
  d.tick(kLoneEscMs);
  EXPECT_EQ(d.takeKey(), ext(31));
}

}  // namespace
}  // namespace pelta
