// The owner's end of one face's socket: framed messages in, bounded output out.
//
// What comes is read one buffer a turn (a face that never stops sending cannot hold the loop)
// and handed on message by message; a message that is not one, or `taken` refusing one, drops
// the face. Output the face leaves unread past kMaxOutput drops it too (a stalled face). A face
// that is gone is closed and unwatched at once; its owner sweeps it out later.
//
// A screen of the owner's own user lends its terminal (attach/face_terminal.h): its keys are
// then read here, one buffer a turn, decoded by a key decoder of the link's own, and handed to
// `taken` as key messages from the socket are, so what takes them cannot tell the two apart.
// The terminal is read only while the face is its foreground; when it is not, it is left alone
// and looked at again every kLookAgain. It is closed with the face, whatever ends it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "attach/face_terminal.h"
#include "attach/face_wire.h"
#include "core/deadline_timer.h"
#include "core/event_pump.h"
#include "screen/key_decoder.h"

namespace pelta {

class FaceLink {
 public:
  /// The most output a face may leave unread.
  static constexpr std::size_t kMaxOutput = 256 * 1024;
  /// How often a lent terminal that is not the face's to read is looked at again.
  static constexpr Millis kLookAgain = 100;

  /// `taken` gets each message; false drops the face.
  FaceLink(int fd, EventPump& pump, std::function<bool(attach::Message)> taken);
  ~FaceLink();
  FaceLink(const FaceLink&) = delete;
  FaceLink& operator=(const FaceLink&) = delete;

  /// This face may lend its terminal (a screen may; any other face that tries is dropped).
  void acceptTerminal() { acceptsTerminal_ = true; }
  /// Its keys come from its terminal, read here.
  bool readsTerminal() const { return terminal_ != nullptr; }

  bool gone() const { return fd_ < 0; }
  void send(attach::MessageType type, std::string_view body);
  /// Bytes already framed.
  void sendFramed(const std::string& bytes);
  /// Sends a long text as chunks of kText, then `type` with `body`.
  void sendText(std::string_view text, attach::MessageType type, std::string_view body);
  /// The last words (an end message with `status` and `line`), sent as far as the socket takes
  /// them; then the face is closed.
  void end(int status, const std::string& line);
  void close();

 private:
  void onReady(unsigned ready);
  void flush();
  /// The terminal message: the descriptor passed with it becomes the face's terminal.
  bool takeTerminal(const std::string& body);
  void onTerminal();
  /// Hands on the keys decoded; false when the face was dropped meanwhile.
  bool handKeys();
  void syncEscapeTimer();
  /// The terminal is not the face's now: left alone, looked at again later.
  void setAside();
  void closeTerminal();

  int fd_;
  EventPump& pump_;
  std::function<bool(attach::Message)> taken_;
  attach::MessageReader reader_;
  std::string output_;
  bool acceptsTerminal_ = false;
  int passed_ = -1;  ///< a descriptor that came, waiting for its terminal message
  std::unique_ptr<attach::FaceTerminal> terminal_;
  KeyDecoder keys_;
  /// A lone ESC is decided once its delay has passed, input or not.
  DeadlineTimer escapeTimer_{pump_, [this] {
                               keys_.tick(pump_.now());
                               if (handKeys()) syncEscapeTimer();
                             }};
  int lookTimer_ = 0;
};

}  // namespace pelta
