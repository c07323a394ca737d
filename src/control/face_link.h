// The owner's end of one face's socket: framed messages in, bounded output out.
//
// What comes is read one buffer a turn (a face that never stops sending cannot hold the loop)
// and handed on message by message; a message that is not one, or `taken` refusing one, drops
// the face. Output the face leaves unread past kMaxOutput drops it too (a stalled face). A face
// that is gone is closed and unwatched at once; its owner sweeps it out later.
#pragma once

#include <functional>
#include <string>

#include "attach/face_wire.h"
#include "core/event_pump.h"

namespace pelta {

class FaceLink {
 public:
  /// The most output a face may leave unread.
  static constexpr std::size_t kMaxOutput = 256 * 1024;

  /// `taken` gets each message; false drops the face.
  FaceLink(int fd, EventPump& pump, std::function<bool(attach::Message)> taken);
  ~FaceLink();
  FaceLink(const FaceLink&) = delete;
  FaceLink& operator=(const FaceLink&) = delete;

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

  int fd_;
  EventPump& pump_;
  std::function<bool(attach::Message)> taken_;
  attach::MessageReader reader_;
  std::string output_;
};

}  // namespace pelta
