#include "cat/replies.h"

#include <gtest/gtest.h>

#include <string>

namespace pelta::cat {
namespace {

// Replies as the radio sends them.
const std::string kReport =
    "IF00014025000     +012010 050211"
    "0    ;";
const std::string kMemory =
    "MR0 0500021300000"
    "10    ;";

/// Each reply with a mask of its positions from 3 to the one before ";": 'r' read by its
/// decoder, '.' not read.
struct Layout {
  std::string reply;
  std::string_view read;
};
const Layout kLayouts[] = {
    {kReport, "rrrrrrrrrrr.....rrrrrrr.rrrrrrr...."},
    {"FA00014025000;", "rrrrrrrrrrr"},
    {"FB00007040000;", "rrrrrrrrrrr"},
    {kMemory, "r.rrrrrrrrrrrrrrr...."},
    {"ID004;", "rrr"},
};

TEST(CatReplies, EveryPositionReadMustHoldItsKindAndNoOtherPositionMatters) {
  for (const Layout& l : kLayouts) {
    ASSERT_TRUE(wellFormed(l.reply)) << l.reply;
    ASSERT_EQ(l.reply.size(), l.read.size() + 3) << l.reply;
    for (std::size_t i = 0; i < l.read.size(); ++i) {
      // A blank has the reply shape, and is of no kind a read field holds.
      std::string damaged = l.reply;
      damaged[2 + i] = ' ';
      EXPECT_EQ(wellFormed(damaged), l.read[i] == '.') << damaged;
    }
    // A byte lost anywhere makes it short; extra bytes before the ";" are allowed.
    EXPECT_FALSE(wellFormed(l.reply.substr(0, l.reply.size() - 2) + ";")) << l.reply;
    EXPECT_TRUE(wellFormed(l.reply.substr(0, l.reply.size() - 1) + "00;")) << l.reply;
  }
}

TEST(CatReplies, FlagsSignsAndDigitsAreTold) {
  struct Case {
    std::size_t pos;  // counted from 1
    char c;
    bool wellFormed;
  } cases[] = {
      {24, '2', false},                    // RIT is a flag
      {29, '2', false},                    // TX
      {33, '9', false},                    // split
      {30, '9', true},                     // the mode is a digit: 9 names no mode, but is read
      {31, '7', false},                    // the function is 0 VFO A, 1 VFO B or 2 memory
      {31, '2', true},  {19, '0', false},  // the offset sign
      {19, '-', true},
  };
  for (const Case& c : cases) {
    std::string r = kReport;
    r[c.pos - 1] = c.c;
    EXPECT_EQ(wellFormed(r), c.wellFormed) << r;
  }
  std::string memory = kMemory;
  memory[18] = '2';  // the lockout is a flag
  EXPECT_FALSE(wellFormed(memory));
  memory = kMemory;
  memory[2] = '2';  // so is the half
  EXPECT_FALSE(wellFormed(memory));
}

TEST(CatReplies, ShapeAndKnownReplies) {
  struct Case {
    std::string reply;
    bool wellFormed, known;
  } cases[] = {
      {"?;", true, true},
      {"AI1;", true, false},
      {"XY0+ -;", true, false},
      {"IF;", false, true},
      {"ID0;", false, true},
      {"FA0001402500;", false, true},
      {"FA0001402X000;", false, true},  // a letter breaks the reply shape itself
      {"MR0 05000213000010   ;", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wellFormed(c.reply), c.wellFormed) << c.reply;
    EXPECT_EQ(knownReply(c.reply), c.known) << c.reply;
  }
  EXPECT_EQ(replyStart("\x1b[2JID004;"), 4u);
  EXPECT_EQ(replyStart("junk?;"), 4u);
  EXPECT_EQ(replyStart(";"), std::string_view::npos);
  EXPECT_EQ(replyStart("x;"), std::string_view::npos);
}

TEST(CatReplies, DecodesTheStatusReport) {
  EXPECT_EQ(decodeReport(kReport), (StatusReport{.frequency = 14'025'000,
                                                 .offset = 120,
                                                 .ritOn = true,
                                                 .xitOn = false,
                                                 .memoryChannel = 5,
                                                 .transmitting = false,
                                                 .mode = Mode::kUsb,
                                                 .function = Function::kVfoB,
                                                 .scanOn = true,
                                                 .splitOn = false}));
  struct Case {
    char sign, mode, function;
    Hertz offset;
    Mode decoded;
    Function selected;
  } cases[] = {{'-', '0', '0', -120, Mode::kNone, Function::kVfoA},
               {'+', '8', '2', 120, Mode::kNone, Function::kMemory},
               {'-', '7', '3', -120, Mode::kCwn, Function::kOther},
               {'+', '1', '9', 120, Mode::kLsb, Function::kOther}};
  for (const Case& c : cases) {
    std::string r = kReport;
    r[18] = c.sign;
    r[29] = c.mode;
    r[30] = c.function;
    const StatusReport s = decodeReport(r);
    EXPECT_EQ(s.offset, c.offset) << r;
    EXPECT_EQ(s.mode, c.decoded) << r;
    EXPECT_EQ(s.function, c.selected) << r;
  }
}

TEST(CatReplies, DecodesFrequencyMemoryAndIdentity) {
  EXPECT_EQ(decodeFrequency("FA00014025000;"), 14'025'000);
  EXPECT_EQ(decodeFrequency("FB00144200000;"), 144'200'000);
  EXPECT_EQ(decodeIdentity("ID004;"), 4);
  struct Case {
    std::string reply;
    MemoryReply decoded;
  } cases[] = {
      // As the radio simulator answers today: the bank as blank or 0, lockout 0.
      {kMemory, {.channel = 5, .frequency = 21'300'000, .mode = Mode::kLsb}},
      {"MR0099000000000000"
       "0    ;",
       {.channel = 99}},  // an empty channel
      {"MR1092000070400003"
       "1    ;",
       {.channel = 92,
        .transmitHalf = true,
        .frequency = 7'040'000,
        .mode = Mode::kCw,
        .lockout = true}},
      {"MR0012000035000009"
       "0    ;",
       {.channel = 12, .frequency = 3'500'000}},  // mode 9
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(wellFormed(c.reply)) << c.reply;
    EXPECT_EQ(decodeMemory(c.reply), c.decoded) << c.reply;
  }
}

TEST(CatReplies, EachIncomingReplyIsOneKind) {
  const ModelFacts& ts440 = modelFacts(Model::kTs440);
  const ModelFacts& ts711 = modelFacts(Model::kTs711);
  struct Case {
    std::string text;  ///< the bytes up to and including a ";"
    const ModelFacts* model;
    ReplyKind kind;
    std::string_view reply;  ///< what of the text is the reply
    bool noiseBefore;
  } cases[] = {
      {kReport, nullptr, ReplyKind::kReport, kReport, false},
      {"\r\n" + kReport, nullptr, ReplyKind::kReport, kReport, false},  // line ends are no noise
      {"FA00014025000;", nullptr, ReplyKind::kAnswer, "FA00014025000;", false},
      {kMemory, &ts440, ReplyKind::kAnswer, kMemory, false},
      {"ID004;", nullptr, ReplyKind::kAnswer, "ID004;", false},
      {"AI1;", nullptr, ReplyKind::kAnswer, "AI1;", false},  // no table: the shape is enough
      {"?;", nullptr, ReplyKind::kRejection, "?;", false},
      {"\x7f?;", nullptr, ReplyKind::kRejection, "?;", true},
      // Text that begins as a reply but is not one up to its ";": the reply is behind it.
      {"ABID004;", nullptr, ReplyKind::kAnswer, "ID004;", true},
      {"FA0001?;", nullptr, ReplyKind::kRejection, "?;", true},
      {"FA0001AI1;", nullptr, ReplyKind::kNoise, "AI1;", true},  // no table: too likely noise
      {"\xff"
       "FA00014025000;",
       nullptr, ReplyKind::kAnswer, "FA00014025000;", true},
      // A report with letters in a field: its tail looks like a short reply of its own.
      {"IF000140AB000     +012010 050211"
       "0    ;",
       nullptr, ReplyKind::kNoise, "", true},
      {"IF000140X5000     +012010 050211"
       "0    ;",
       nullptr, ReplyKind::kNoise, "", false},
      {"FA0001402500;", nullptr, ReplyKind::kNoise, "FA0001402500;", false},  // a digit lost
      {"FA0001402X000;", nullptr, ReplyKind::kNoise, "", false},
      {";", nullptr, ReplyKind::kNoise, "", false},
      {"\x1b[2J;", nullptr, ReplyKind::kNoise, "", false},
      // What the model cannot hold: 14 MHz on a 2 m radio.
      {kReport, &ts711, ReplyKind::kNoise, kReport, false},
      {"FA00014025000;", &ts711, ReplyKind::kNoise, "FA00014025000;", false},
      {"FA00145500000;", &ts711, ReplyKind::kAnswer, "FA00145500000;", false},
  };
  for (const Case& c : cases) {
    const Incoming in = classify(c.text, c.model);
    EXPECT_EQ(in.kind, c.kind) << c.text;
    if (!c.reply.empty()) {
      EXPECT_EQ(in.reply, c.reply) << c.text;
    }
    EXPECT_EQ(in.noiseBefore, c.noiseBefore) << c.text;
  }
}

TEST(CatReplies, TheBytesStillDueOfABegunReplyComeFromItsTable) {
  struct Case {
    std::string begun;
    std::size_t due;
    std::string_view awaited = {};
  } cases[] = {
      {"", 0},
      {"\r\n", 0},
      {"?", 1},
      {"I", 37},        // nothing awaited: the report, the one reply that comes unasked
      {"I", 37, "IF"},  // a status report is awaited
      {"I", 5, "ID"},
      {"I", 37, "FA"},  // another reply is awaited: an identity comes only when asked for
      {"F", 13, "IF"},  // the shortest that begins so
      {"IF", 36, "ID"},
      {"F", 13},
      {"M", 23},
      {"IF", 36},
      {"\r\nIF0001", 32},
      {"FA0001402500", 2},
      {"MR0 05", 18},
      {"ID00", 2},
      {kReport.substr(0, 37), 1},
      {kReport.substr(0, 37) + " ", 0},  // its ";" is late: the quiet spell decides
      {"X", 0},
      {"AI", 0},  // no table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytesStillDue(c.begun, c.awaited), c.due) << c.begun << " awaiting " << c.awaited;
  }
}

TEST(CatReplies, ReadersGiveAValueOnlyForAWellFormedReplyOfTheirKind) {
  EXPECT_EQ(readReport(kReport), decodeReport(kReport));
  EXPECT_FALSE(readReport("FA00014025000;"));
  EXPECT_FALSE(readReport(kReport.substr(0, 30) + ";"));
  EXPECT_EQ(readFrequency("FB00007040000;", Vfo::kB), 7'040'000);
  EXPECT_FALSE(readFrequency("FB00007040000;", Vfo::kA));
  EXPECT_FALSE(readFrequency("FA0000704000A;", Vfo::kA));
  EXPECT_EQ(readIdentity("ID004;"), 4);
  EXPECT_FALSE(readIdentity("?;"));
  const std::optional<MemoryReply> m = readMemory(kMemory);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->names(5, false));
  EXPECT_FALSE(m->names(5, true));
  EXPECT_FALSE(m->names(6, false));
  EXPECT_FALSE(readMemory("MR0 05;"));
  EXPECT_FALSE(readMemory(kReport));
}

}  // namespace
}  // namespace pelta::cat
