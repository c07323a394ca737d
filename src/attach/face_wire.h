// What an attached face and the radio's owner say to each other over the local socket.
//
// Every message is framed: its type (one byte), the length of its body (two bytes, high byte
// first) and the body, at most kMaxBody bytes. A face sends its hello first, then keys, each
// already decoded by its own key decoder; the owner answers the hello with a welcome or an end,
// then sends the cells of the face's screen that changed, the cursor, beeps, and in the end why
// the face ends. Nothing else is a message: a reader that meets an unknown type or an over-long
// body is broken, and its peer is dropped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "screen/screen_buffer.h"

namespace pelta::attach {

/// Changes when a message changes; a face and an owner of different versions do not attach.
inline constexpr int kProtocolVersion = 2;
inline constexpr std::size_t kMaxBody = 8192;

enum class MessageType : char {
  kHello = 'H',  ///< face: key=value lines (see Hello)
  kKey = 'K',    ///< face: one key text (one character, or code 0 + scan code)
  /// face: its terminal, opened for reading, passed with this message (SCM_RIGHTS) for the
  /// owner to read the keys from itself; the body is the face's process group, in decimal
  kTerminal = 'Y',
  kWelcome = 'W',     ///< owner: "PID DEVICE" of the owner
  kCells = 'S',       ///< owner: runs of cells (row, column, count, then count x char, fg, bg)
  kCursor = 'C',      ///< owner: row, column, visible
  kBeep = 'B',        ///< owner: empty
  kEnd = 'E',         ///< owner: the exit status (one byte), then the line the face prints
  kOutput = 'O',      ///< owner: a line for the face's standard output (a memory job's)
  kError = 'R',       ///< owner: a line for the face's standard error (a memory job's)
  kProgress = 'P',    ///< owner: a job's progress, "STAGE DONE TOTAL" (stage "read" or "write")
  kText = 'T',        ///< either: a piece of a file's text, sent before what it is for
  kFileRead = 'G',    ///< face: the text sent is the file to load (all of it)
  kFileFailed = 'X',  ///< face: the file to load cannot be read: why
  kWriteFile = 'D',   ///< owner: write the text sent: "save", or "backup Y M D h m s"
  kWritten = 'A',     ///< face: "ok NAME" once written, or "error WHY"
};

struct Message {
  MessageType type;
  std::string body;
};

/// The framed message.
std::string frame(MessageType type, std::string_view body);

/// Takes bytes as they come and gives whole messages.
class MessageReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  /// The next whole message, or none yet. Once broken() nothing more is given.
  std::optional<Message> next();
  /// An unknown type or a body longer than kMaxBody came.
  bool broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

/// What a face says first: who it is, in lines of key=value.
struct Hello {
  int protocol = 0;
  std::string version;                        ///< the face's pelta version
  std::string kind;                           ///< "screen", "save" or "load"
  std::map<std::string, std::string> values;  ///< the rest: call, colours, file, ...

  std::string encode() const;
  /// Nothing for a body that is not a hello (no protocol line).
  static std::optional<Hello> decode(std::string_view body);
};

/// The process group a terminal message names; nothing for a body that is not a number > 0.
std::optional<int> terminalGroup(std::string_view body);

/// The cells of `screen` that differ from `sent` as cell messages (none when nothing changed);
/// `sent` becomes the screen.
std::string cellMessages(const ScreenBuffer& screen, ScreenBuffer& sent);
/// Applies one cell message to `screen`; false for a body that is not well formed.
bool applyCells(std::string_view body, ScreenBuffer& screen);

/// The cursor message of `screen`.
std::string cursorMessage(const ScreenBuffer& screen);
bool applyCursor(std::string_view body, ScreenBuffer& screen);

}  // namespace pelta::attach
