#include "memory/chirp_csv.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "cat/models.h"
#include "memory/megahertz.h"
#include "memory/restore_plan.h"

namespace pelta {
namespace {

constexpr std::string_view kModeList = "LSB USB CW NCW FM AM RTTY";
constexpr std::string_view kTxModeWord = "tx-mode=";
constexpr std::string_view kSpace = " \t\r\n";  // between the words of a comment
/// The header cell that names the empty channels: "Empty: 06-12 40-89".
constexpr std::string_view kEmptyCell = "Empty:";

std::string_view modeName(Mode mode) {
  return cat::fileModeName(mode);
}

/// A file's mode name, in any case.
std::optional<Mode> modeNamed(std::string_view name) {
  const Mode mode = cat::modeFromFileName(name);
  return mode == Mode::kNone ? std::nullopt : std::optional<Mode>(mode);
}

// ---- Writing

/// One row; `extraCell`: the header ends in the cell of the empty channels, which every row
/// matches with an empty field.
void appendRow(std::string& out, const MemoryChannel& channel, bool extraCell) {
  std::string duplex, offset = formatMhz(0), comment;
  if (holdsTransmitHalf(channel.number) && channel.transmit && channel.transmit->frequency != 0) {
    const MemoryHalf& tx = *channel.transmit;
    if (tx.frequency != channel.receive.frequency) {
      duplex = "split";
      offset = formatMhz(tx.frequency);
    }
    if (tx.mode != channel.receive.mode && tx.mode != Mode::kNone) {
      comment = std::string(kTxModeWord) + std::string(modeName(tx.mode));
    }
  }
  // Name, Tone, rToneFreq, cToneFreq, DtcsCode, DtcsPolarity, TStep and the D-STAR columns
  // hold CHIRP's defaults, so the row reads as one of CHIRP's own.
  out += std::to_string(channel.number) + ",," + formatMhz(channel.receive.frequency) + "," +
         duplex + "," + offset + ",,88.5,88.5,023,NN," +
         std::string(modeName(channel.receive.mode)) + ",5.00," + (channel.lockout ? "S" : "") +
         "," + comment + ",,,," + (extraCell ? "," : "") + "\r\n";
}

// ---- Records of the file

/// One record: its fields, or what is wrong with its quoting.
struct Record {
  int line = 0;  ///< where it starts, or where its quoting error is
  std::vector<std::string> fields;
  std::string error;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

/// Splits the text into records as RFC 4180 says (a quoted field may hold commas, doubled
/// quotes and line ends), skipping blank lines and lines that start with '#'.
class RecordReader {
 public:
  RecordReader(std::string_view text, char separator) : text_(text), separator_(separator) {}

  /// The next record; false at the end of the text.
  bool next(Record& record) {
    skipIgnoredLines();
    if (pos_ >= text_.size()) return false;
    record = Record{line_, {}, {}};
    for (;;) {
      std::string field;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        if (!readQuoted(record, field)) return true;
      } else {
        while (!atFieldEnd()) field += text_[pos_++];
      }
      record.fields.push_back(std::move(field));
      if (pos_ < text_.size() && text_[pos_] == separator_) {
        ++pos_;
      } else {
        skipLineEnd();
        return true;
      }
    }
  }

 private:
  bool atLineEnd() const {
    return pos_ >= text_.size() || text_[pos_] == '\n' ||
           (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n');
  }
  bool atFieldEnd() const { return atLineEnd() || text_[pos_] == separator_; }

  void skipLineEnd() {
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    ++line_;
  }
  void skipRestOfLine() {
    while (!atLineEnd()) ++pos_;
    skipLineEnd();
  }

  void skipIgnoredLines() {
    while (pos_ < text_.size()) {
      std::size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(pos_, end - pos_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty() && line.front() != '#' && !trimmed(line).empty()) return;
      pos_ = std::min(end + 1, text_.size());
      ++line_;
    }
  }

  /// A quoted field from its opening quote on. False, with the record's error set and the
  /// rest of the line skipped, when the quoting is broken.
  bool readQuoted(Record& record, std::string& field) {
    const int opened = line_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        record.line = opened;
        record.error = "a quoted field is not closed";
        return false;
      }
      const char c = text_[pos_++];
      if (c == '"') {
        if (pos_ >= text_.size() || text_[pos_] != '"') break;
        ++pos_;
      } else if (c == '\n') {
        ++line_;
      }
      field += c;
    }
    if (!atFieldEnd()) {
      record.line = line_;
      record.error = "text after a closing quote";
      skipRestOfLine();
      return false;
    }
    return true;
  }

  std::string_view text_;
  char separator_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// ---- Reading the channels

enum Column { kLocation, kFrequency, kMode, kDuplex, kOffset, kSkip, kComment, kColumnCount };
constexpr std::array<std::string_view, kColumnCount> kColumnNames{
    "Location", "Frequency", "Mode", "Duplex", "Offset", "Skip", "Comment"};
constexpr int kRequiredColumns = 3;  // Location, Frequency and Mode

/// Text of the file as an error may show it: printable ASCII, any other byte as \xNN, and
/// cut short after 40 characters.
std::string shown(std::string_view text) {
  constexpr std::size_t kMost = 40;
  std::string out;
  for (char c : text.substr(0, kMost)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  if (text.size() > kMost) out += "...";
  return out;
}

/// Where the known columns are in each record (-1: not in the file).
using ColumnIndex = std::array<int, kColumnCount>;

class Errors {
 public:
  explicit Errors(std::string_view fileName) : file_(shown(fileName)) {}
  void add(int line, std::string_view text) {
    list_.push_back(file_ + ":" + std::to_string(line) + ": " + std::string(text));
  }
  bool empty() const { return list_.empty(); }
  std::vector<std::string> take() { return std::move(list_); }

 private:
  std::string file_;
  std::vector<std::string> list_;
};

/// The checks of one row; every value is checked so that all its errors are listed.
class Row {
 public:
  Row(const Record& record, const ColumnIndex& index, const ModelRange& model, Errors& errors)
      : record_(record), index_(index), model_(model), errors_(errors) {}

  /// The channel's number when the Location reads, whatever else is wrong.
  std::optional<int> number() const { return number_; }

  /// The channel, or nothing after reporting what is wrong.
  std::optional<MemoryChannel> read() {
    number_ = readLocation();
    const std::optional<Hertz> receive = readFrequency(kFrequency, "");
    const std::optional<Mode> mode = readMode(kMode, field(kMode), "");
    const bool lockout = readSkip();
    const std::optional<Hertz> transmit = readTransmitFrequency(receive);
    const std::optional<Mode> transmitMode = readTransmitMode(mode);
    if (!ok_) return std::nullopt;
    MemoryChannel channel{*number_, {*receive, *mode}, lockout, std::nullopt};
    if (holdsTransmitHalf(*number_)) channel.transmit = MemoryHalf{*transmit, *transmitMode};
    return channel;
  }

 private:
  std::string_view field(Column column) const {
    const int at = index_[column];
    if (at < 0 || static_cast<std::size_t>(at) >= record_.fields.size()) return {};
    return trimmed(record_.fields[static_cast<std::size_t>(at)]);
  }

  void fail(Column column, std::string_view text) {
    errors_.add(record_.line, "column " + std::string(kColumnNames[column]) + std::string(text));
    ok_ = false;
  }

  std::string outside(std::string_view mhz) const {
    return std::string(mhz) + " MHz is outside the " + std::string(model_.name) + "'s " +
           rangeText(model_);
  }

  std::optional<int> readLocation() {
    const std::string_view text = field(kLocation);
    if (text.empty()) return fail(kLocation, " is empty"), std::nullopt;
    int number = 0;
    for (char c : text) {
      if (c < '0' || c > '9') {
        return fail(kLocation, ": " + shown(text) + " is not a channel number"), std::nullopt;
      }
      number = std::min(number * 10 + (c - '0'), kMemoryChannelCount);
    }
    if (number >= kMemoryChannelCount) {
      return fail(kLocation, ": " + shown(text) + " is not a channel 0-99"), std::nullopt;
    }
    return number;
  }

  /// A frequency in `column`; `what` comes before the value in an error ("transmit ").
  std::optional<Hertz> readFrequency(Column column, std::string_view what) {
    const std::string_view text = field(column);
    if (text.empty()) return fail(column, " is empty"), std::nullopt;
    const MhzReading reading = readMhz(text);
    const std::string prefix = ": " + std::string(what);
    switch (reading.outcome) {
      case MhzReading::Outcome::kNotNumber:
        return fail(column, prefix + shown(text) + " is not a frequency in MHz"), std::nullopt;
      case MhzReading::Outcome::kSubHertz:
        return fail(column, prefix + shown(text) + " MHz is finer than 1 Hz"), std::nullopt;
      case MhzReading::Outcome::kTooLarge:
        return fail(column, prefix + outside(shown(text))), std::nullopt;
      case MhzReading::Outcome::kHertz:
        break;
    }
    return inRange(column, what, reading.hertz);
  }

  std::optional<Hertz> inRange(Column column, std::string_view what, Hertz hz) {
    if (!model_.holds(hz)) {
      return fail(column, ": " + std::string(what) + outside(formatMhz(hz))), std::nullopt;
    }
    return hz;
  }

  /// A mode name in `column`; `word` is how the comment names it ("tx-mode=").
  std::optional<Mode> readMode(Column column, std::string_view text, std::string_view word) {
    if (text.empty() && word.empty()) return fail(column, " is empty"), std::nullopt;
    const std::optional<Mode> mode = modeNamed(text);
    if (!mode) {
      fail(column, ": " + std::string(word) + shown(text) + " is not a mode of the " +
                       std::string(model_.name) + " (" + std::string(kModeList) + ")");
    }
    return mode;
  }

  bool readSkip() {
    const std::string_view text = field(kSkip);
    if (!text.empty() && text != "S") {
      fail(kSkip, ": " + shown(text) + " cannot be stored (S locks a channel out, or empty)");
    }
    return text == "S";
  }

  /// The transmit frequency named by Duplex and Offset: the receive frequency when Duplex is
  /// empty, nothing after an error.
  std::optional<Hertz> readTransmitFrequency(std::optional<Hertz> receive) {
    const std::string_view duplex = field(kDuplex);
    if (duplex.empty()) return receive;
    if (duplex == "off") return fail(kDuplex, ": off (no transmit) cannot be stored"), std::nullopt;
    if (duplex != "split" && duplex != "+" && duplex != "-") {
      return fail(kDuplex, ": " + shown(duplex) + " is not split, +, - or empty"), std::nullopt;
    }
    if (number_ && !holdsTransmitHalf(*number_)) {
      fail(kDuplex, ": " + std::string(duplex) + " needs a channel 90-99");
    }
    if (field(kOffset).empty()) {
      return fail(kOffset, " is empty (Duplex " + std::string(duplex) + " needs it)"), std::nullopt;
    }
    if (duplex == "split") return readFrequency(kOffset, "transmit ");
    const MhzReading offset = readMhz(field(kOffset));
    if (offset.outcome == MhzReading::Outcome::kHertz) {
      if (!receive) return std::nullopt;
      return inRange(kOffset, "transmit ",
                     duplex == "+" ? *receive + offset.hertz : *receive - offset.hertz);
    }
    return readFrequency(kOffset, "");  // reports what is wrong with the offset
  }

  /// The transmit mode: the tx-mode word of the comment, or the receive mode.
  std::optional<Mode> readTransmitMode(std::optional<Mode> receive) {
    std::optional<std::string_view> word;
    std::string_view comment = field(kComment);
    while (!comment.empty()) {
      const std::size_t end = std::min(comment.find_first_of(kSpace), comment.size());
      const std::string_view token = comment.substr(0, end);
      comment = comment.substr(end);
      comment.remove_prefix(std::min(comment.find_first_not_of(kSpace), comment.size()));
      if (token.substr(0, kTxModeWord.size()) != kTxModeWord) continue;
      if (word) return fail(kComment, ": tx-mode appears twice"), std::nullopt;
      word = token.substr(kTxModeWord.size());
    }
    if (!word) return receive;
    const std::optional<Mode> mode = readMode(kComment, *word, kTxModeWord);
    if (mode && receive && mode != receive && number_ && !holdsTransmitHalf(*number_)) {
      fail(kComment, ": " + std::string(kTxModeWord) + shown(*word) + " needs a channel 90-99");
    }
    return mode;
  }

  const Record& record_;
  const ColumnIndex& index_;
  const ModelRange& model_;
  Errors& errors_;
  std::optional<int> number_;
  bool ok_ = true;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// True for the header cell of the empty channels ("Empty:" in any case, then the list).
bool isEmptyCell(std::string_view cell) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return cell.size() >= kEmptyCell.size() &&
         std::equal(kEmptyCell.begin(), kEmptyCell.end(), cell.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

/// A channel number of one or two digits, else nothing.
std::optional<int> channelNumber(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

/// The channels the header's cell names empty: numbers and ranges ("06-12") apart by blanks.
/// Nothing, after reporting each word that is neither, when one is wrong.
std::optional<std::vector<int>> readEmptyCell(std::string_view cell, int line, Errors& errors) {
  std::vector<int> out;
  bool ok = true;
  std::string_view rest = cell.substr(kEmptyCell.size());
  while (!rest.empty()) {
    const std::size_t start = std::min(rest.find_first_not_of(kSpace), rest.size());
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(kSpace), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    if (word.empty()) break;
    const std::size_t dash = word.find('-');
    const std::optional<int> first = channelNumber(word.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : channelNumber(word.substr(dash + 1));
    if (!first || !last || *first > *last) {
      errors.add(line, "column Empty: " + shown(word) +
                           " is not a channel 0-99 or a range of them (06-12)");
      ok = false;
      continue;
    }
    for (int c = *first; c <= *last; ++c) out.push_back(c);
  }
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::string writeChirpCsv(const std::vector<MemoryChannel>& channels) {
  std::vector<const MemoryChannel*> used;
  std::vector<int> empty;
  for (const MemoryChannel& channel : channels) {
    if (!channel.empty()) {
      used.push_back(&channel);
    } else {
      empty.push_back(channel.number);
    }
  }
  std::stable_sort(used.begin(), used.end(),
                   [](const auto* a, const auto* b) { return a->number < b->number; });
  std::sort(empty.begin(), empty.end());
  empty.erase(std::unique(empty.begin(), empty.end()), empty.end());
  std::string out(kChirpCsvHeader);
  if (!empty.empty()) out += "," + std::string(kEmptyCell) + " " + channelList(empty);
  out += "\r\n";
  for (const MemoryChannel* channel : used) appendRow(out, *channel, !empty.empty());
  return out;
}

CsvResult readChirpCsv(std::string_view text, std::string_view fileName, const ModelRange& model) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  Errors errors(fileName);
  RecordReader reader(text, ',');
  Record header;
  const bool found = reader.next(header);
  if (found && header.error.empty() && header.fields.size() == 1 &&
      header.fields[0].find(';') != std::string::npos) {
    // A header that splits on ";" and not on ",": a spreadsheet of a locale whose decimal
    // point is a comma saved it so.
    reader = RecordReader(text, ';');
    reader.next(header);
  }
  if (!found) {
    errors.add(1, "no header line (Location,Frequency,Mode,...)");
    return {{}, errors.take()};
  }
  if (!header.error.empty()) {
    errors.add(header.line, header.error);
    return {{}, errors.take()};
  }
  ColumnIndex index;
  index.fill(-1);
  std::optional<std::string_view> emptyCell;
  for (std::size_t at = 0; at < header.fields.size(); ++at) {
    const std::string_view cell = trimmed(header.fields[at]);
    if (isEmptyCell(cell)) {
      if (emptyCell) errors.add(header.line, "column Empty appears twice");
      emptyCell = cell;
      continue;
    }
    const auto known = std::find(kColumnNames.begin(), kColumnNames.end(), cell);
    if (known == kColumnNames.end()) continue;  // a column the radio has no use for
    int& column = index[static_cast<std::size_t>(known - kColumnNames.begin())];
    if (column >= 0) errors.add(header.line, "column " + std::string(*known) + " appears twice");
    column = static_cast<int>(at);
  }
  for (int column = 0; column < kRequiredColumns; ++column) {
    if (index[column] < 0) {
      errors.add(header.line, "column " + std::string(kColumnNames[column]) + " is missing");
    }
  }
  std::vector<int> empty;
  if (emptyCell) {
    if (std::optional<std::vector<int>> listed = readEmptyCell(*emptyCell, header.line, errors))
      empty = std::move(*listed);
  }
  if (!errors.empty()) return {{}, errors.take()};

  std::vector<MemoryChannel> channels;
  std::map<int, int> lineOfChannel;
  Record record;
  while (reader.next(record)) {
    if (!record.error.empty()) {
      errors.add(record.line, record.error);
      continue;
    }
    if (record.fields.size() > header.fields.size()) {
      // A comma in a field that is not quoted shifts every column after it.
      errors.add(record.line, std::to_string(record.fields.size()) + " fields, the header has " +
                                  std::to_string(header.fields.size()) +
                                  " (a field with a comma needs quotes)");
      continue;
    }
    // A row of empty cells, as spreadsheets leave below a table, holds nothing.
    if (std::all_of(record.fields.begin(), record.fields.end(),
                    [](const std::string& f) { return trimmed(f).empty(); })) {
      continue;
    }
    Row row(record, index, model, errors);
    std::optional<MemoryChannel> channel = row.read();
    if (const std::optional<int> number = row.number()) {
      const auto [first, isNew] = lineOfChannel.emplace(*number, record.line);
      if (!isNew) {
        errors.add(record.line, "column Location: channel " + std::to_string(*number) +
                                    " is also on line " + std::to_string(first->second));
      }
    }
    if (channel) channels.push_back(*channel);
  }
  if (!errors.empty()) return {{}, errors.take()};
  // A channel named empty that has a row of its own holds what its row says.
  for (int number : empty) {
    if (lineOfChannel.emplace(number, header.line).second) {
      channels.push_back(MemoryChannel{.number = number, .receive = {}, .transmit = {}});
    }
  }
  std::sort(channels.begin(), channels.end(),
            [](const MemoryChannel& a, const MemoryChannel& b) { return a.number < b.number; });
  return {std::move(channels), {}};
}

}  // namespace pelta
