#include "cat/replies.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace pelta::cat {

namespace {

/// What a field must hold.
enum class Kind : char {
  kDigit,     ///< 0 to 9
  kFlag,      ///< 0 or 1
  kSign,      ///< + or -
  kFunction,  ///< 0 VFO A, 1 VFO B, 2 memory
};

/// One field a decoder reads: where it starts (counted from 1, the prefix at 1-2), its width
/// and its kind. Positions in no field are not read.
struct Field {
  std::size_t pos;
  std::size_t width;
  Kind kind;
};

constexpr bool fits(char c, Kind kind) {
  switch (kind) {
    case Kind::kDigit:
      return c >= '0' && c <= '9';
    case Kind::kFlag:
      return c == '0' || c == '1';
    case Kind::kSign:
      return c == '+' || c == '-';
    case Kind::kFunction:
      return c >= '0' && c <= '2';
  }
  return false;
}

constexpr bool isBody(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-';
}
constexpr bool isLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

/// What a character is, as bits: each kind of field it fits, and whether a reply's body (what
/// follows the prefix) may hold it. A position allows the bits of what it must hold, so one look
/// at a character checks the reply's shape and the field there at once.
using CharBits = std::uint8_t;
constexpr CharBits bitOf(Kind kind) {
  return static_cast<CharBits>(1u << static_cast<unsigned>(kind));
}
constexpr CharBits kBodyBit = 1u << 4;

constexpr std::array<CharBits, 256> charBits() {
  std::array<CharBits, 256> bits{};
  for (std::size_t b = 0; b < bits.size(); ++b) {
    const char c = static_cast<char>(b);
    for (Kind kind : {Kind::kDigit, Kind::kFlag, Kind::kSign, Kind::kFunction}) {
      if (fits(c, kind)) bits[b] |= bitOf(kind);
    }
    if (isBody(c)) bits[b] |= kBodyBit;
  }
  return bits;
}
constexpr std::array<CharBits, 256> kCharBits = charBits();

CharBits bitsOf(char c) {
  return kCharBits[static_cast<unsigned char>(c)];
}

/// The status report's full length, the longest of the tables'.
constexpr std::size_t kLongestTable = 38;

/// What each position of a reply allows, counted from 0: the kind of the field read there, or
/// the body where nothing is read (the prefix's two positions are never looked at).
using Layout = std::array<CharBits, kLongestTable>;
constexpr Layout layoutOf(std::span<const Field> fields) {
  Layout layout{};
  layout.fill(kBodyBit);
  for (const Field& f : fields) {
    for (std::size_t i = 0; i < f.width; ++i) layout[f.pos - 1 + i] = bitOf(f.kind);
  }
  return layout;
}

/// A reply's table: its prefix, its full length with the ";", the fields that are read, and
/// what each position allows (made from the fields).
struct Table {
  std::string_view prefix;
  std::size_t length;
  std::span<const Field> fields;
  Layout layout = layoutOf(fields);
};

// Each table is indexed by its own names, which the decoder below reads it by.

enum ReportField {
  kRFrequency,
  kROffsetSign,
  kROffset,
  kRRit,
  kRXit,
  kRChannel,
  kRTx,
  kRMode,
  kRFunction,
  kRScan,
  kRSplit,
  kReportFields
};
// The rows must stand in the order of ReportField, since the enumerators are the indexes. A row
// left out leaves a zero-filled Field at the end, which inOrder() refuses at compile time.
constexpr std::array<Field, kReportFields> kReport{{
    {3, 11, Kind::kDigit},     // frequency
    {19, 1, Kind::kSign},      // offset sign
    {20, 4, Kind::kDigit},     // offset
    {24, 1, Kind::kFlag},      // RIT
    {25, 1, Kind::kFlag},      // XIT
    {27, 2, Kind::kDigit},     // memory channel
    {29, 1, Kind::kFlag},      // TX
    {30, 1, Kind::kDigit},     // mode
    {31, 1, Kind::kFunction},  // function
    {32, 1, Kind::kFlag},      // scan
    {33, 1, Kind::kFlag},      // split
}};

enum FrequencyField { kFHertz, kFrequencyFields };
constexpr std::array<Field, kFrequencyFields> kFrequency{{{3, 11, Kind::kDigit}}};

enum MemoryField { kMHalf, kMChannel, kMFrequency, kMMode, kMLockout, kMemoryFields };
constexpr std::array<Field, kMemoryFields> kMemory{{
    {3, 1, Kind::kFlag},    // half: 0 receive, 1 transmit
    {5, 2, Kind::kDigit},   // channel
    {7, 11, Kind::kDigit},  // frequency
    {18, 1, Kind::kDigit},  // mode
    {19, 1, Kind::kFlag},   // lockout
}};

enum IdentityField { kIModel, kIdentityFields };
constexpr std::array<Field, kIdentityFields> kIdentity{{{3, 3, Kind::kDigit}}};

// The status report first: bytesStillDue() takes it for a lone first letter of its own.
constexpr Table kTables[] = {
    {"IF", 38, kReport}, {"FA", 14, kFrequency}, {"FB", 14, kFrequency},
    {"MR", 24, kMemory}, {"ID", 6, kIdentity},
};

constexpr bool inOrder(std::span<const Field> fields, std::size_t length) {
  std::size_t next = 3;
  for (const Field& f : fields) {
    if (f.pos < next || f.width == 0) return false;
    next = f.pos + f.width;
  }
  return next <= length;  // the ";" comes after the last field
}
static_assert(inOrder(kReport, 38) && inOrder(kFrequency, 14) && inOrder(kMemory, 24) &&
              inOrder(kIdentity, 6));
static_assert(kTables[0].length == kLongestTable);

const Table* tableFor(std::string_view reply) {
  if (reply.size() < 2) return nullptr;
  for (const Table& t : kTables) {
    // Two letters compared as such: this runs for every reply.
    if (reply[0] == t.prefix[0] && reply[1] == t.prefix[1]) return &t;
  }
  return nullptr;
}

// Positions count from 1, hence the - 1. The characters must already be known to be digits, as any
// other would still be added in: "05" gives 0 * 10 + 5 = 5.
long number(std::string_view reply, const Field& f) {
  long n = 0;
  for (std::size_t i = 0; i < f.width; ++i) n = n * 10 + (reply[f.pos - 1 + i] - '0');
  return n;
}
bool flag(std::string_view reply, const Field& f) {
  return reply[f.pos - 1] == '1';
}
char charAt(std::string_view reply, const Field& f) {
  return reply[f.pos - 1];
}

/// What a text that ends in ";" is, read from its first byte on.
enum class Shape {
  kNone,     ///< no reply begins at its first byte (it may begin further on)
  kDamaged,  ///< a reply's shape, but short of its table or with a field of the wrong kind
  kGood,     ///< a well-formed reply
};
struct Checked {
  Shape shape = Shape::kNone;
  const Table* table = nullptr;  ///< the reply's table; none for "?;" and replies without one
};

/// One walk over `r`: whether it is a reply from its first byte to its ";", and whether it fits
/// its table.
Checked check(std::string_view r) {
  if (r.size() == 2 && r[0] == '?' && r[1] == ';') return {Shape::kGood};
  if (r.size() < 3 || r.back() != ';' || !isLetter(r[0]) || !isLetter(r[1])) return {};
  const Table* table = tableFor(r);
  const std::size_t end = r.size() - 1;  // the ";"
  std::size_t i = 2;
  bool good = true;
  if (table != nullptr) {
    // The positions a table covers allow what its fields hold; a byte lost anywhere leaves the
    // reply short.
    good = r.size() >= table->length;
    for (const std::size_t covered = std::min(end, table->length - 1); i < covered; ++i) {
      const CharBits bits = bitsOf(r[i]);
      if ((bits & table->layout[i]) != 0) continue;
      if ((bits & kBodyBit) == 0) return {};
      good = false;
    }
  }
  for (; i < end; ++i) {
    if ((bitsOf(r[i]) & kBodyBit) == 0) return {};
  }
  return {good ? Shape::kGood : Shape::kDamaged, table};
}

/// True when `model` can hold what `r`, a well-formed reply of `table`, says (the table told by
/// the fields it reads: FA and FB share theirs).
bool fitsModel(std::string_view r, const Table& table, const ModelFacts& model) {
  if (table.fields.data() == kReport.data()) {
    return model.receive.holds(number(r, kReport[kRFrequency])) &&
           model.holdsChannel(static_cast<int>(number(r, kReport[kRChannel]))) &&
           model.hasMode(modeFromDigit(static_cast<int>(number(r, kReport[kRMode]))));
  }
  if (table.fields.data() == kFrequency.data()) {
    return model.tunable.holds(number(r, kFrequency[kFHertz]));
  }
  if (table.fields.data() == kMemory.data()) {
    const Hertz hz = number(r, kMemory[kMFrequency]);
    const long mode = number(r, kMemory[kMMode]);
    const bool empty = hz == 0 && mode == 0;
    return model.holdsChannel(static_cast<int>(number(r, kMemory[kMChannel]))) &&
           (empty ||
            (model.tunable.holds(hz) && model.hasMode(modeFromDigit(static_cast<int>(mode)))));
  }
  return true;
}

}  // namespace

// Works backwards from the final ";", so noise in front does not matter: in "junkID004;" it steps
// over "004", finds "ID" and returns 4.
std::size_t replyStart(std::string_view text) {
  if (text.size() < 2 || text.back() != ';') return std::string_view::npos;
  std::size_t p = text.size() - 1;
  if (text[p - 1] == '?') return p - 1;
  while (p > 0 && isBody(text[p - 1])) --p;
  // p >= 2 keeps both reads inside the text when fewer than two characters precede the body.
  if (p >= 2 && isLetter(text[p - 1]) && isLetter(text[p - 2])) return p - 2;
  return std::string_view::npos;
}

bool knownReply(std::string_view reply) {
  return reply == "?;" || tableFor(reply) != nullptr;
}

bool wellFormed(std::string_view reply) {
  return check(reply).shape == Shape::kGood;
}

bool fitsModel(std::string_view r, const ModelFacts& model) {
  const Table* table = tableFor(r);
  return table == nullptr || fitsModel(r, *table, model);
}

Incoming classify(std::string_view text, const ModelFacts* model) {
  Incoming in;
  // As a rule the reply is the whole text: one walk finds, checks and names it.
  Checked checked = check(text);
  if (checked.shape != Shape::kNone) {
    in.reply = text;
  } else if (const std::size_t start = replyStart(text); start != std::string_view::npos) {
    in.reply = text.substr(start);
    in.noiseBefore = text.substr(0, start).find_first_not_of("\r\n") != std::string_view::npos;
    checked = check(in.reply);
  }
  const bool known = checked.table != nullptr || in.reply == "?;";
  const bool damaged = checked.shape != Shape::kGood || (in.noiseBefore && !known) ||
                       (model != nullptr && checked.table != nullptr &&
                        !fitsModel(in.reply, *checked.table, *model));
  if (damaged) {
    in.kind = ReplyKind::kNoise;
  } else if (in.reply == "?;") {
    in.kind = ReplyKind::kRejection;
  } else if (checked.table != nullptr && checked.table->fields.data() == kReport.data()) {
    in.kind = ReplyKind::kReport;
  } else {
    in.kind = ReplyKind::kAnswer;
  }
  return in;
}

bool mayHaveBeen(std::string_view damaged, std::string_view answer) {
  const std::size_t start = damaged.find_first_not_of("\r\n");
  const std::size_t size = start == std::string_view::npos ? 0 : damaged.size() - start;
  const Table* table = tableFor(answer);
  return table == nullptr || size <= table->length;
}

std::size_t bytesStillDue(std::string_view begun, std::string_view awaited) {
  const std::size_t start = begun.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return 0;
  const std::string_view reply = begun.substr(start);
  if (reply == "?") return 1;
  if (reply.size() == 1) {
    // One letter: the reply awaited when it begins so; else the status report when it begins so,
    // the one reply the radio sends unasked (the others come only to a query, which awaits
    // them); else the shortest reply it may begin.
    if (awaited.size() == 2 && awaited[0] == reply[0]) {
      if (const Table* t = tableFor(awaited)) return t->length - 1;
    }
    if (reply[0] == kTables[0].prefix[0]) return kTables[0].length - 1;
    std::size_t shortest = 0;
    for (const Table& t : kTables) {
      if (t.prefix[0] == reply[0] && (shortest == 0 || t.length < shortest)) shortest = t.length;
    }
    return shortest == 0 ? 0 : shortest - 1;
  }
  const Table* table = tableFor(reply);
  if (table == nullptr || reply.size() >= table->length) return 0;
  return table->length - reply.size();
}

bool answers(std::string_view reply, std::string_view answer) {
  return !answer.empty() && reply.starts_with(answer);
}

std::optional<StatusReport> readReport(std::string_view reply) {
  if (!reply.starts_with("IF") || !wellFormed(reply)) return std::nullopt;
  return decodeReport(reply);
}

std::optional<Hertz> readFrequency(std::string_view reply, Vfo vfo) {
  if (!reply.starts_with(vfo == Vfo::kA ? "FA" : "FB") || !wellFormed(reply)) return std::nullopt;
  return decodeFrequency(reply);
}

std::optional<MemoryReply> readMemory(std::string_view reply) {
  if (!reply.starts_with("MR") || !wellFormed(reply)) return std::nullopt;
  return decodeMemory(reply);
}

std::optional<int> readIdentity(std::string_view reply) {
  if (!reply.starts_with("ID") || !wellFormed(reply)) return std::nullopt;
  return decodeIdentity(reply);
}

StatusReport decodeReport(std::string_view r) {
  StatusReport s;
  s.frequency = number(r, kReport[kRFrequency]);
  const Hertz offset = number(r, kReport[kROffset]);
  s.offset = charAt(r, kReport[kROffsetSign]) == '-' ? -offset : offset;
  s.ritOn = flag(r, kReport[kRRit]);
  s.xitOn = flag(r, kReport[kRXit]);
  s.memoryChannel = static_cast<int>(number(r, kReport[kRChannel]));
  s.transmitting = flag(r, kReport[kRTx]);
  s.mode = modeFromDigit(static_cast<int>(number(r, kReport[kRMode])));
  const long function = number(r, kReport[kRFunction]);
  // wellFormed() admits only 0 to 2 here, so kOther comes out only for a report that was not
  // checked; digits 3 to 9 all give it.
  s.function = function <= 2 ? static_cast<Function>(function) : Function::kOther;
  s.scanOn = flag(r, kReport[kRScan]);
  s.splitOn = flag(r, kReport[kRSplit]);
  return s;
}

Hertz decodeFrequency(std::string_view reply) {
  return number(reply, kFrequency[kFHertz]);
}

// Mode kNone alone does not mean an empty channel: mode digit 9 at 3500000 Hz also decodes to
// kNone, with its frequency kept.
MemoryReply decodeMemory(std::string_view r) {
  MemoryReply m;
  m.transmitHalf = flag(r, kMemory[kMHalf]);
  m.channel = static_cast<int>(number(r, kMemory[kMChannel]));
  m.frequency = number(r, kMemory[kMFrequency]);
  m.mode = modeFromDigit(static_cast<int>(number(r, kMemory[kMMode])));
  m.lockout = flag(r, kMemory[kMLockout]);
  return m;
}

int decodeIdentity(std::string_view reply) {
  return static_cast<int>(number(reply, kIdentity[kIModel]));
}

}  // namespace pelta::cat
