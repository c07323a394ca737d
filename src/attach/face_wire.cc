/*
 * Turns what a face and an owner tell each other into bytes, and bytes back into screens,
 * greetings and numbers. Outgoing bodies pass through frame, and incoming bytes collect in a
 * MessageReader until next can cut a whole message off the front. The decoders check each length
 * and range before they use a value, and report a malformed body by their result. For the screen,
 * cellMessages keeps a copy of what the peer has been sent, and applyCells replays the differences
 * at the other end, so both must start from equal screens.
 */
#include "attach/face_wire.h"

#include <charconv>

namespace pelta::attach {

namespace {

// A new message type must be listed here too, or the reader takes it for a stranger's byte and
// breaks.
bool knownType(char t) {
  switch (static_cast<MessageType>(t)) {
    case MessageType::kHello:
    case MessageType::kKey:
    case MessageType::kTerminal:
    case MessageType::kWelcome:
    case MessageType::kCells:
    case MessageType::kCursor:
    case MessageType::kBeep:
    case MessageType::kEnd:
    case MessageType::kOutput:
    case MessageType::kError:
    case MessageType::kProgress:
    case MessageType::kText:
    case MessageType::kFileRead:
    case MessageType::kFileFailed:
    case MessageType::kWriteFile:
    case MessageType::kWritten:
      return true;
  }
  return false;
}

constexpr std::size_t kRunHeader = 3, kCellBytes = 3;

}  // namespace

std::string frame(MessageType type, std::string_view body) {
  // A longer body is cut without a word, so a caller with more to send must split it beforehand,
  // as cellMessages does.
  if (body.size() > kMaxBody) body = body.substr(0, kMaxBody);
  std::string out;
  out.reserve(3 + body.size());
  out += static_cast<char>(type);
  // A body of 300 bytes gives 0x01 and then 0x2c.
  out += static_cast<char>((body.size() >> 8) & 0xff);
  out += static_cast<char>(body.size() & 0xff);
  out.append(body);
  return out;
}

std::optional<Message> MessageReader::next() {
  if (broken_ || buffer_.size() < 1) return std::nullopt;
  // The type is judged from the first byte alone, so a wrong peer is found out before a length has
  // come.
  if (!knownType(buffer_[0])) {
    broken_ = true;
    return std::nullopt;
  }
  if (buffer_.size() < 3) return std::nullopt;
  const std::size_t len =
      (static_cast<unsigned char>(buffer_[1]) << 8) | static_cast<unsigned char>(buffer_[2]);
  if (len > kMaxBody) {
    broken_ = true;
    return std::nullopt;
  }
  // The bytes stay in the buffer until the rest arrives; a later call begins again at the same
  // type byte.
  if (buffer_.size() < 3 + len) return std::nullopt;
  Message m{static_cast<MessageType>(buffer_[0]), buffer_.substr(3, len)};
  buffer_.erase(0, 3 + len);
  return m;
}

std::string Hello::encode() const {
  std::string out =
      "protocol=" + std::to_string(protocol) + "\nversion=" + version + "\nkind=" + kind + "\n";
  // Values may contain '=', since decode splits at the first one, but a newline in a key or value
  // would start another line.
  for (const auto& [k, v] : values) out += k + "=" + v + "\n";
  return out;
}

std::optional<Hello> Hello::decode(std::string_view body) {
  Hello h;
  // Kept apart from h.protocol, whose default of 0 could not be told from a line saying
  // protocol=0.
  bool protocol = false;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    const std::size_t eq = line.find('=');
    // One line without '=' refuses the whole body, and an empty line counts as such.
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string key(line.substr(0, eq));
    const std::string value(line.substr(eq + 1));
    if (key == "protocol") {
      const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), h.protocol);
      // The digits must reach the end of the value: "2x" stops at the x and is refused.
      if (ec != std::errc() || p != value.data() + value.size()) return std::nullopt;
      protocol = true;
    } else if (key == "version") {
      h.version = value;
    } else if (key == "kind") {
      h.kind = value;
    } else {
      // Unknown keys are kept for the caller; when one is repeated, the last value stands.
      h.values[key] = value;
    }
  }
  if (!protocol) return std::nullopt;
  return h;
}

std::optional<int> terminalGroup(std::string_view body) {
  int group = 0;
  const auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), group);
  if (ec != std::errc() || p != body.data() + body.size() || group <= 0) return std::nullopt;
  return group;
}

std::string cellMessages(const ScreenBuffer& screen, ScreenBuffer& sent) {
  std::string out, body;
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    int col = 1;
    while (col <= ScreenBuffer::kCols) {
      if (screen.at(row, col) == sent.at(row, col)) {
        ++col;
        continue;
      }
      int end = col;
      while (end <= ScreenBuffer::kCols && !(screen.at(row, end) == sent.at(row, end))) ++end;
      const int n = end - col;
      // Tested before the run is added, so a run is never split between messages. A repaint of 25
      // rows by 80 columns needs 25 * (3 + 240) = 6075 bytes and fits in one.
      if (body.size() + kRunHeader + kCellBytes * n > kMaxBody) {
        out += frame(MessageType::kCells, body);
        body.clear();
      }
      body += static_cast<char>(row);
      body += static_cast<char>(col);
      body += static_cast<char>(n);
      for (int c = col; c < end; ++c) {
        const Cell& cell = screen.at(row, c);
        body += static_cast<char>(cell.ch);
        body += static_cast<char>(cell.fg);
        body += static_cast<char>(cell.bg);
        // The copy is brought up to date cell by cell, so that the next call finds only later
        // changes.
        sent.moveTo(row, c);
        sent.setForeground(cell.fg);
        sent.setBackground(cell.bg);
        sent.write(std::string(1, static_cast<char>(cell.ch)));
      }
      col = end;
    }
  }
  if (!body.empty()) out += frame(MessageType::kCells, body);
  return out;
}

// Runs are drawn as they are read: when a later one is malformed the result is false, but the
// earlier ones are already on the screen.
bool applyCells(std::string_view body, ScreenBuffer& screen) {
  while (!body.empty()) {
    if (body.size() < kRunHeader) return false;
    const int row = static_cast<unsigned char>(body[0]);
    const int col = static_cast<unsigned char>(body[1]);
    const int n = static_cast<unsigned char>(body[2]);
    if (row < 1 || row > ScreenBuffer::kRows || col < 1 || n < 1 ||
        col + n - 1 > ScreenBuffer::kCols || body.size() < kRunHeader + kCellBytes * n) {
      return false;
    }
    for (int i = 0; i < n; ++i) {
      const std::string_view cell = body.substr(kRunHeader + kCellBytes * i, kCellBytes);
      const int fg = static_cast<unsigned char>(cell[1]);
      // A background of -1 travels as 0xff; read as unsigned it would be 255 and be refused below.
      const int bg = static_cast<signed char>(cell[2]);
      if (fg > 31 || bg < -1 || bg > 7) return false;
      screen.moveTo(row, col + i);
      screen.setForeground(fg);
      screen.setBackground(bg);
      screen.write(cell.substr(0, 1));
    }
    body.remove_prefix(kRunHeader + kCellBytes * n);
  }
  return true;
}

std::string cursorMessage(const ScreenBuffer& screen) {
  std::string body;
  body += static_cast<char>(screen.row());
  body += static_cast<char>(screen.col());
  body += static_cast<char>(screen.cursorVisible() ? 1 : 0);
  return frame(MessageType::kCursor, body);
}

bool applyCursor(std::string_view body, ScreenBuffer& screen) {
  if (body.size() != 3) return false;
  const int row = static_cast<unsigned char>(body[0]);
  const int col = static_cast<unsigned char>(body[1]);
  // The cursor may stand one row below the last, where no cell may be written.
  if (row < 1 || row > ScreenBuffer::kRows + 1 || col < 1 || col > ScreenBuffer::kCols) {
    return false;
  }
  screen.moveTo(row, col);
  screen.setCursorVisible(body[2] != 0);
  return true;
}

}  // namespace pelta::attach
