// The door of the radio's owner to its attached faces: the local socket, each peer checked at
// the door, then its hello, then the face itself.
//
// A peer that may not open the port is refused with a line saying so; a hello of another
// version is refused naming both; a peer that says nothing that is a hello, or more than one
// message's worth before it, is dropped. The door keeps the faces that are in and sweeps out
// those that left; the owner hears of each one that goes, so that a face that keyed the
// transmitter and vanished leaves the radio receiving.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "attach/face_wire.h"
#include "attach/owner_socket.h"
#include "control/attached_face.h"
#include "control/attached_screen.h"
#include "core/event_pump.h"
#include "core/settings.h"

namespace pelta {

class FaceDoor {
 public:
  /// The most faces in at once, and peers waiting to say hello.
  static constexpr std::size_t kMaxFaces = 32, kMaxWaiting = 8;
  /// How long a peer may take to say hello.
  static constexpr Millis kHelloTime = 5000;

  /// `gone` is told of each face that went, with whether it had keyed the transmitter.
  FaceDoor(EventPump& pump, const Settings& settings, OwnerSide& owner,
           std::function<void(int face, bool keyed)> gone);
  ~FaceDoor();
  FaceDoor(const FaceDoor&) = delete;
  FaceDoor& operator=(const FaceDoor&) = delete;

  /// Listens for faces of the port; the reason there is no socket, or "".
  std::string listen(const std::string& portText, std::optional<gid_t> portGroup);
  bool listening() const { return listener_ >= 0; }

  /// The keys every face sent, then the faces that went are swept out.
  void takeKeys();
  /// Every face's screen brought up to date and sent.
  void refresh();
  /// The memory job's progress or stage changed: told to the face whose job it is, and to
  /// every memory list up.
  void jobChanged();
  /// The radio's word, for every attached screen's message line ("" to clear it).
  void radioWord(MessageWriter writer, const std::string& text);
  /// Every attached screen's memory list, when up, is told.
  void memoryChanged(const std::function<void(MemoryList&)>& tell);
  /// The screens attached now.
  int screens() const;
  /// The owner ends: every face is told `line`, the socket is removed.
  void ownerEnds(const std::string& line);

 private:
  struct Waiting {
    int fd;
    int timer = 0;
    attach::MessageReader reader;
  };
  void accept();
  void onWaiting(int fd);
  void refuse(int fd, const std::string& line);
  void dropWaiting(int fd);
  void sweep();
  /// Every face and waiting peer closed, the socket removed.
  void closeDoor();

  EventPump& pump_;
  const Settings& settings_;
  OwnerSide& owner_;
  std::function<void(int, bool)> gone_;
  int listener_ = -1;
  std::string path_;
  bool shared_ = false;
  std::optional<gid_t> group_;
  int nextId_ = 1;
  std::map<int, std::unique_ptr<Waiting>> waiting_;
  std::vector<std::unique_ptr<AttachedFace>> faces_;
};

}  // namespace pelta
