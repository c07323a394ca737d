// One client of the shared-radio server, as a pure protocol session: the bytes the client sent
// go in, the text to send back and the CAT writes for the radio come out. It speaks the text
// protocol of Hamlib's rigctld, as Hamlib's NET rigctl client (model 2) and the programs built on
// it (WSJT-X, fldigi, loggers) use it. No sockets, no clocks: the server around it owns those.
//
// Principles of operation
// - Lines end in LF or in CR alone (a CR LF is a line and an empty one, which is not answered),
//   as Hamlib's rigctld ends them, and are served one at a time, in order. A line may hold
//   several commands ("+f +m +v", "f m v"): each is answered in turn, each in its own form, as
//   Hamlib's rigctld does. A command takes as many words as its arguments need.
// - Each command is read into its parts (response form, name, the VFO it names, arguments),
//   handed to its handler with the radio status and the client's own state, and its result
//   written in the form it was asked in, in one place.
// - A read is answered at once from the radio status given with the bytes. \dump_state and
//   \dump_caps describe the model the radio identified itself as.
// - A set the radio can take becomes one RadioWrite (CAT text ending in "ID;", a fence: see
//   server.h). The session then waits: it holds the rest of the line and every later line of the
//   client, unanswered, until writeFinished() says how the write ended; then it answers the set
//   and goes on with the held commands. Answers therefore come in the order the client asked.
// - Everything else is answered at once: a value the radio cannot take with "RPRT -1", a command
//   this radio cannot do, or one not known, with "RPRT -11"; a write the operator does not allow
//   (CLIENTS=TUNE or READ) with "RPRT -22". Nothing is sent to the radio then.
// - Until the radio's first status report was decoded, reads and sets answer "RPRT -5".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cat/commands.h"
#include "cat/models.h"
#include "core/settings.h"
#include "rigctld/radio_caps.h"
#include "status/radio_status.h"

namespace pelta::rigctld {

/// A change a client asked the radio for.
struct RadioWrite {
  /// What is written to the radio, e.g. "FA00014074000;ID;", "MD2;ID;", "TX;ID;": a fence, whose
  /// exchange ends at the last report its sets bring, or at the identity reply when none comes.
  cat::Query query;
  /// The set commands in it (all but the closing identity query): with automatic reports on,
  /// the radio reports on each of them, in order.
  int sets = 1;
  /// For a PTT command: true when it keys the transmitter, false when it unkeys it.
  std::optional<bool> transmit;
  /// For a frequency command: the VFO it tunes and where to (a report shows only the selected
  /// VFO's frequency).
  std::optional<Vfo> tunes;
  Hertz tunedTo = 0;
};

/// Hamlib's error codes, as "RPRT -n" gives them.
inline constexpr int kInvalid = -1;       ///< RIG_EINVAL: a value the radio cannot take
inline constexpr int kTimedOut = -5;      ///< RIG_ETIMEOUT: the radio did not answer in time
inline constexpr int kProtocol = -8;      ///< RIG_EPROTO: the radio reported something unreadable
inline constexpr int kRejected = -9;      ///< RIG_ERJCTED: the radio rejected the command
inline constexpr int kUnavailable = -11;  ///< RIG_ENAVAIL: not a command this radio can do
inline constexpr int kDeprecated = -18;   ///< RIG_EDEPRECATED: a command Hamlib no longer serves
inline constexpr int kDenied = -22;       ///< RIG_EACCESS: the operator does not let clients do it

/// What a session keeps of its client between commands.
struct ClientState {
  /// The radio as it identified itself; nullptr before it did.
  const cat::ModelFacts* model = nullptr;
  /// `\set_vfo_opt`: what `\chk_vfo` answers this client.
  int vfoOpt = 0;
};

/// How an answer is written: the response form of the command that asked.
struct ResponseForm {
  char separator = 0;  ///< 0 plain; '\n', ';', '|' or ',' for the extended form
  std::string header;  ///< "set_freq: 14074000" (extended form only)
};

class Session {
 public:
  /// The longest line a client may send (without its line end); a longer one closes the session.
  static constexpr std::size_t kMaxLine = 1024;
  /// The most a client may send ahead while the session waits on a write; more closes it.
  static constexpr std::size_t kMaxHeld = 64 * 1024;

  /// `access`: what the operator lets clients do; `model`: the radio, once it identified
  /// itself (nullptr before: no frequency is taken then).
  explicit Session(ClientAccess access = ClientAccess::kAll, const cat::ModelFacts* model = nullptr)
      : access_(access) {
    client_.model = model;
  }

  /// The radio, once it identified itself.
  void setModel(const cat::ModelFacts& model) { client_.model = &model; }

  /// Bytes the client sent; complete lines are served in order. Reads are answered at once from
  /// `status`.
  void receive(std::string_view bytes, const RadioStatus& status);
  /// Text to send to the client (taken: the session keeps no copy).
  std::string takeOutput();
  /// The write the session waits on, if it was not taken yet. Until writeFinished() the session
  /// holds the client's later lines.
  std::optional<RadioWrite> takeWrite();
  /// How the write ended: 0 confirmed, or a negative Hamlib error (kTimedOut, kRejected, ...).
  /// Answers the set and goes on with the held lines, reading `status`. Ignored when no write
  /// is waiting.
  void writeFinished(int code, const RadioStatus& status);
  /// True while a write waits for writeFinished().
  bool waiting() const { return waiting_; }
  /// True after `q`/`\quit`, a line longer than kMaxLine or more than kMaxHeld bytes held: the
  /// server sends what takeOutput() gives and closes the connection. Later bytes are ignored.
  bool wantsClose() const { return close_; }
  /// True when the client itself asked to close (`q`, `\quit`, `\exit`).
  bool quitAsked() const { return quit_; }

 private:
  void serveLines(const RadioStatus& status);
  /// Serves the commands of `line` in order, until one waits on a write (the rest is kept).
  void serveLine(std::string_view line, const RadioStatus& status);
  /// Serves the first command of `rest` and takes it off.
  void serveCommand(std::string_view& rest, const RadioStatus& status);

  std::string input_;
  std::size_t run_ = 0;    ///< bytes since the last line end, counted as they arrive
  bool overlong_ = false;  ///< input_ ends in a line longer than kMaxLine (cut there)
  std::string output_;
  std::optional<RadioWrite> write_;
  bool waiting_ = false;
  ResponseForm pending_;
  bool close_ = false;
  bool quit_ = false;
  /// The commands of the line being served that wait behind a write.
  std::string lineRest_;
  ClientState client_;
  ClientAccess access_;
};

}  // namespace pelta::rigctld
