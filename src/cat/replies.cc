#include "cat/replies.h"

#include <array>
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

/// A reply's table: its prefix, its full length with the ";", and the fields that are read.
struct Table {
  std::string_view prefix;
  std::size_t length;
  std::span<const Field> fields;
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

bool fits(char c, Kind kind) {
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

bool isBody(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-';
}
bool isLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

const Table* tableFor(std::string_view reply) {
  for (const Table& t : kTables) {
    if (reply.substr(0, 2) == t.prefix) return &t;
  }
  return nullptr;
}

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
  return reply == "?;" || tableFor(reply) != nullptr;
}

bool wellFormed(std::string_view reply) {
  if (reply == "?;") return true;
  if (replyStart(reply) != 0) return false;
  const Table* table = tableFor(reply);
  if (table == nullptr) return true;
  if (reply.size() < table->length) return false;
  for (const Field& f : table->fields) {
    for (std::size_t i = 0; i < f.width; ++i) {
      if (!fits(reply[f.pos - 1 + i], f.kind)) return false;
    }
  }
  return true;
}

bool fitsModel(std::string_view r, const ModelFacts& model) {
  const std::string_view prefix = r.substr(0, 2);
  if (prefix == "IF") {
    return model.receive.holds(number(r, kReport[kRFrequency])) &&
           model.holdsChannel(static_cast<int>(number(r, kReport[kRChannel]))) &&
           model.hasMode(modeFromDigit(static_cast<int>(number(r, kReport[kRMode]))));
  }
  if (prefix == "FA" || prefix == "FB") {
    return model.tunable.holds(number(r, kFrequency[kFHertz]));
  }
  if (prefix == "MR") {
    const Hertz hz = number(r, kMemory[kMFrequency]);
    const long mode = number(r, kMemory[kMMode]);
    const bool empty = hz == 0 && mode == 0;
    return model.holdsChannel(static_cast<int>(number(r, kMemory[kMChannel]))) &&
           (empty ||
            (model.tunable.holds(hz) && model.hasMode(modeFromDigit(static_cast<int>(mode)))));
  }
  return true;
}

Incoming classify(std::string_view text, const ModelFacts* model) {
  Incoming in;
  const std::size_t start = replyStart(text);
  if (start != std::string_view::npos) {
    in.reply = text.substr(start);
    in.noiseBefore = text.substr(0, start).find_first_not_of("\r\n") != std::string_view::npos;
  }
  const bool damaged = in.reply.empty() || !wellFormed(in.reply) ||
                       (in.noiseBefore && !knownReply(in.reply)) ||
                       (model != nullptr && !fitsModel(in.reply, *model));
  if (damaged) {
    in.kind = ReplyKind::kNoise;
  } else if (in.reply == "?;") {
    in.kind = ReplyKind::kRejection;
  } else if (in.reply.starts_with("IF")) {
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
  s.function = function <= 2 ? static_cast<Function>(function) : Function::kOther;
  s.scanOn = flag(r, kReport[kRScan]);
  s.splitOn = flag(r, kReport[kRSplit]);
  return s;
}

Hertz decodeFrequency(std::string_view reply) {
  return number(reply, kFrequency[kFHertz]);
}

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
