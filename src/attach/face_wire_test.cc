/*
 * Runs the wire format in memory, with no socket: messages are framed, fed to a reader in pieces
 * or damaged, and decoded again. The screen tests keep three buffers, the owner's, the copy of
 * what was sent and the face's, and require that the face ends up equal to the owner. Bodies with
 * bytes of zero are built with explicit lengths, because a plain literal would end at the first of
 * them.
 */
#include "attach/face_wire.h"

#include <gtest/gtest.h>

namespace pelta::attach {
namespace {

TEST(FaceWire, MessagesComeWholeAndInOrderHoweverTheBytesArrive) {
  const std::string bytes = frame(MessageType::kKey, std::string("\0H", 2)) +
                            frame(MessageType::kBeep, "") + frame(MessageType::kKey, "A");
  // The three messages take 5 + 3 + 4 = 12 bytes. Pieces of 1 and 2 split the header itself,
  // pieces of 5 cut across messages, and 64 delivers everything in one feed.
  for (std::size_t piece : {1u, 2u, 5u, 64u}) {
    SCOPED_TRACE(piece);
    MessageReader r;
    std::vector<Message> got;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      r.feed(std::string_view(bytes).substr(at, piece));
      while (std::optional<Message> m = r.next()) got.push_back(*m);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].body, std::string("\0H", 2));
    EXPECT_EQ(got[1].type, MessageType::kBeep);
    EXPECT_EQ(got[2].body, "A");
    EXPECT_FALSE(r.broken());
  }
}

TEST(FaceWire, AnUnknownTypeOrAnOverlongBodyBreaksTheReader) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown type", "GET / HTTP/1.0\r\n"},
      {"body over the bound", std::string("K\xff\xff", 3) + "x"},
      {"after a good message", frame(MessageType::kKey, "A") + "Z\0\0"},
  };
  // The length bytes 0xff 0xff read as 65535, far over the 8192 allowed. In the last case the good
  // key is still given out, and the Z after it breaks the reader without waiting for a length.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageReader r;
    r.feed(c.bytes);
    while (r.next()) {
    }
    EXPECT_TRUE(r.broken());
    // Even a well-formed message must not revive the reader, since it no longer knows where a
    // message begins.
    r.feed(frame(MessageType::kKey, "A"));
    EXPECT_FALSE(r.next()) << "a broken reader gives nothing more";
  }
}

TEST(FaceWire, HelloCarriesItsValuesAndNeedsItsProtocol) {
  Hello h{kProtocolVersion, "pelta 1.1.0", "screen", {{"call", "OH2TST"}, {"colora", "14"}}};
  const std::optional<Hello> back = Hello::decode(h.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->protocol, kProtocolVersion);
  EXPECT_EQ(back->version, "pelta 1.1.0");
  EXPECT_EQ(back->kind, "screen");
  EXPECT_EQ(back->values, h.values);
  // In turn: no protocol line, a protocol that is no number, a line without '=', and an empty
  // body.
  for (const char* bad : {"version=1\nkind=screen\n", "protocol=x\n", "protocol\n", ""}) {
    EXPECT_FALSE(Hello::decode(bad)) << bad;
  }
}

TEST(FaceWire, OnlyTheCellsThatChangedTravelAndTheyDrawTheSameScreen) {
  // The sent copy and the face start out equal; since only differences travel, any difference
  // between them at the start would remain.
  ScreenBuffer owner, sent, face;
  owner.setBackground(1);
  owner.clear();
  owner.moveTo(7, 27);
  owner.setForeground(14);
  owner.write("14.200.00");
  std::string first = cellMessages(owner, sent);
  EXPECT_EQ(cellMessages(owner, sent), "") << "nothing changed since";
  owner.moveTo(7, 34);
  owner.write("10");
  const std::string second = cellMessages(owner, sent);
  // The bound is 13 bytes: one run of two cells takes 3 + 3 + 6 = 12, while two separate runs of
  // one cell would take 3 + 6 + 6 = 15.
  EXPECT_LT(second.size(), 3u + 3u + 2u * 3u + 1u) << "one run of two cells";
  MessageReader r;
  r.feed(first + second);
  while (std::optional<Message> m = r.next()) {
    ASSERT_EQ(m->type, MessageType::kCells);
    // Applied in the order sent, as the second message holds only what changed after the first.
    ASSERT_TRUE(applyCells(m->body, face));
  }
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      ASSERT_EQ(face.at(row, col), owner.at(row, col)) << row << "," << col;
    }
  }
}

TEST(FaceWire, CellsOutsideTheScreenOrItsColoursAreRefused) {
  // Each body breaks one rule. In the run past the edge, column 0x50 is 80 and two cells would end
  // at 80 + 2 - 1 = 81.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"row 0", std::string("\x00\x01\x01"
                            "A\x07\xff",
                            6)},
      {"row 26", std::string("\x1a\x01\x01"
                             "A\x07\xff",
                             6)},
      {"past column 80", std::string("\x01\x50\x02"
                                     "A\x07\xff"
                                     "B\x07\xff",
                                     9)},
      {"cells missing", std::string("\x01\x01\x02"
                                    "A\x07\xff",
                                    6)},
      {"foreground 32", std::string("\x01\x01\x01"
                                    "A\x20\xff",
                                    6)},
      {"background 8", std::string("\x01\x01\x01"
                                   "A\x07\x08",
                                   6)},
      {"a header cut short", std::string("\x01\x01", 2)},
  };
  for (const auto& c : cases) {
    ScreenBuffer s;
    EXPECT_FALSE(applyCells(c.body, s)) << c.name;
  }
  ScreenBuffer s;
  // The last cell of the screen, row 0x19 = 25 and column 0x50 = 80, is accepted; the checks below
  // also show that writing there leaves the character in place.
  EXPECT_TRUE(applyCells(std::string("\x19\x50\x01"
                                     "Z\x0e\x01",
                                     6),
                         s));
  EXPECT_EQ(s.at(25, 80).ch, 'Z');
  EXPECT_EQ(s.at(25, 80).fg, 14);
  EXPECT_EQ(s.at(25, 80).bg, 1);
}

}  // namespace
}  // namespace pelta::attach
