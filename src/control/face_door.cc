/*
 * Lets other pelta processes attach to the one that owns the radio. accept() checks who is calling
 * and whether there is room, and onWaiting() collects bytes until a hello is complete. The
 * connection then becomes an AttachedScreen or an AttachedJob in faces_, to which the owner's
 * calls are passed on. Faces that are gone stay in the list until takeKeys() or refresh() sweeps
 * them out. The event pump drives the connecting side, with callbacks that find a waiting
 * connection by its descriptor.
 */
#include "control/face_door.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "control/attached_job.h"
#include "control/command_line.h"

namespace pelta {

namespace {

/// Why a hello cannot be taken ("" when it can): another version, another kind, a colour the
/// console cannot show.
std::string helloProblem(const attach::Hello& hello, const std::string& device) {
  // Both the protocol number and the whole version text must match, so even a different patch
  // release is refused.
  if (hello.protocol != attach::kProtocolVersion || hello.version != versionLine()) {
    return "version mismatch: this is " + shownText(hello.version) + ", the owner of " + device +
           " is " + versionLine();
  }
  if (hello.kind != "screen" && hello.kind != "save" && hello.kind != "load") {
    return "pelta on " + device + " takes no " + shownText(hello.kind);
  }
  for (const char* key : {"colora", "colorb", "colorc", "colord", "colore", "colori"}) {
    auto it = hello.values.find(key);
    // A colour left out of the hello is no problem; only those given are checked.
    if (it == hello.values.end()) continue;
    char* end = nullptr;
    // Rounded before the range check, so "31.4" counts as 31 and passes, while "31.5" becomes 32
    // and is refused.
    const double v = std::round(std::strtod(it->second.c_str(), &end));
    // Refuses text without a number, a number with something after it, and values out of range.
    // The range is written as a negated "inside" test so that NaN, which strtod() accepts, fails
    // it too.
    if (end == it->second.c_str() || *end != '\0' || !(v >= 0 && v <= 31)) {
      std::string name = key;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return name + "=" + shownText(it->second) + " is not a console colour (0 to 31)";
    }
  }
  return "";
}

}  // namespace

FaceDoor::FaceDoor(EventPump& pump, const Settings& settings, OwnerSide& owner,
                   std::function<void(int, bool)> gone)
    : pump_(pump), settings_(settings), owner_(owner), gone_(std::move(gone)) {}

FaceDoor::~FaceDoor() {
  closeDoor();
}

void FaceDoor::closeDoor() {
  std::vector<std::unique_ptr<AttachedFace>> faces = std::move(faces_);
  faces_.clear();
  faces.clear();  // out of the list before they end (see sweep())
  while (!waiting_.empty()) dropWaiting(waiting_.begin()->first);
  // A negative listener_ means that no door is open. This lets the destructor call closeDoor()
  // again after ownerEnds().
  if (listener_ < 0) return;
  pump_.unwatch(listener_);
  ::close(listener_);
  ::unlink(path_.c_str());
  listener_ = -1;
}

std::string FaceDoor::listen(const std::string& portText, std::optional<gid_t> portGroup) {
  const attach::SocketFolder folder = attach::ownerFolder();
  attach::Listening l = attach::listenForFaces(folder, portText, portGroup);
  if (l.fd < 0) return l.problem;
  listener_ = l.fd;
  path_ = l.path;
  // Kept for accept(), which judges each caller by the same folder and group that the socket was
  // made with.
  shared_ = folder.shared;
  group_ = portGroup;
  pump_.watch(listener_, kReadable, [this](unsigned) { accept(); });
  return "";
}

void FaceDoor::accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more waiting (or a peer that vanished meanwhile)
    }
    // Judged before any byte from the caller is read.
    if (!attach::peerMayAttach(fd, shared_, group_)) {
      refuse(fd, "pelta on " + owner_.device + " is not this user's: not attached");
      continue;
    }
    // A face that is gone still takes up room here until sweep() removes it.
    if (waiting_.size() >= kMaxWaiting || faces_.size() >= kMaxFaces) {
      refuse(fd, "pelta on " + owner_.device + " has no room for another screen");
      continue;
    }
    auto w = std::make_unique<Waiting>();
    w->fd = fd;
    w->timer = pump_.addTimer(pump_.now() + kHelloTime, [this, fd] {
      // The timer has already fired, so its id is zeroed to keep dropWaiting() from cancelling it.
      if (auto it = waiting_.find(fd); it != waiting_.end()) it->second->timer = 0;
      dropWaiting(fd);
    });
    waiting_[fd] = std::move(w);
    pump_.watch(fd, kReadable, [this, fd](unsigned) { onWaiting(fd); });
  }
}

void FaceDoor::onWaiting(int fd) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return;
  Waiting& w = *it->second;
  char buf[4096];
  const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  // Zero bytes mean that the peer has closed. An interrupted or empty read is no failure: nothing
  // is fed, and the connection goes on waiting.
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    dropWaiting(fd);
    return;
  }
  if (n > 0) w.reader.feed({buf, static_cast<std::size_t>(n)});
  std::optional<attach::Message> m = w.reader.next();
  // Part of a hello stays in the reader until more arrives; the timer limits how long that may
  // take.
  if (!m) {
    if (w.reader.broken()) dropWaiting(fd);
    return;
  }
  std::optional<attach::Hello> hello;
  if (m->type == attach::MessageType::kHello) hello = attach::Hello::decode(m->body);
  if (!hello) {
    dropWaiting(fd);  // nonsense before the hello
    return;
  }
  if (const std::string problem = helloProblem(*hello, owner_.device); !problem.empty()) {
    // Not dropWaiting(), which would close the descriptor that refuse() still needs for its
    // answer.
    if (w.timer) pump_.cancelTimer(w.timer);
    pump_.unwatch(fd);
    waiting_.erase(it);
    refuse(fd, problem);
    return;
  }
  if (w.timer) pump_.cancelTimer(w.timer);
  pump_.unwatch(fd);
  // This destroys w, so its timer must be cancelled first. The descriptor stays open for the face
  // made below.
  waiting_.erase(it);
  if (hello->kind == "screen") {
    faces_.push_back(
        std::make_unique<AttachedScreen>(nextId_++, fd, pump_, settings_, *hello, owner_));
  } else {
    faces_.push_back(
        std::make_unique<AttachedJob>(nextId_++, fd, pump_, *hello, attach::peerPid(fd), owner_));
  }
}

// Takes over the descriptor and closes it, so callers must have removed any watch and timer of
// their own.
void FaceDoor::refuse(int fd, const std::string& line) {
  std::string body(1, '\1');
  body += line;
  const std::string bytes = attach::frame(attach::MessageType::kEnd, body);
  // A few bytes on a fresh socket: they fit, or the peer is not listening anyway.
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

void FaceDoor::dropWaiting(int fd) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return;
  if (it->second->timer) pump_.cancelTimer(it->second->timer);
  pump_.unwatch(fd);
  ::close(fd);
  waiting_.erase(it);
}

void FaceDoor::takeKeys() {
  if (faces_.empty()) return;  // most owners have none: nothing to take, nobody to sweep out
  // An index with size() read anew each round stays usable if the list's storage moves during a
  // call.
  for (std::size_t i = 0; i < faces_.size(); ++i) faces_[i]->takeKeys();
  sweep();
}

void FaceDoor::refresh() {
  if (faces_.empty()) return;
  for (auto& face : faces_) face->refresh();
  sweep();
}

void FaceDoor::jobChanged() {
  for (std::size_t i = 0; i < faces_.size(); ++i) faces_[i]->jobChanged();
  memoryChanged([](MemoryList& list) { list.jobChanged(); });
}

void FaceDoor::radioWord(MessageWriter writer, const std::string& text) {
  for (auto& face : faces_) face->radioWord(writer, text);
}

void FaceDoor::memoryChanged(const std::function<void(MemoryList&)>& tell) {
  for (std::size_t i = 0; i < faces_.size(); ++i) faces_[i]->memoryChanged(tell);
}

void FaceDoor::sweep() {
  // Out of the list first, then ended: a face's end may tell the others (a memory job that
  // ends tells every list), and they are walked as a whole list.
  std::vector<std::unique_ptr<AttachedFace>> gone;
  for (auto it = faces_.begin(); it != faces_.end();) {
    if ((*it)->gone()) {
      gone.push_back(std::move(*it));
      it = faces_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& face : gone) {
    // Read before the face is destroyed, since gone_ is told only after the face has ended.
    const int id = face->id();
    const bool keyed = face->keyedTransmitter();
    face.reset();
    if (gone_) gone_(id, keyed);
  }
}

// Counts save and load jobs as well as screens, since both stand in faces_, but not those waiting
// to be swept out.
int FaceDoor::screens() const {
  return static_cast<int>(
      std::count_if(faces_.begin(), faces_.end(), [](const auto& f) { return !f->gone(); }));
}

// Each face gets the line before closeDoor() destroys it. gone_ is not called on this path,
// because sweep() does not run.
void FaceDoor::ownerEnds(const std::string& line) {
  for (auto& face : faces_) face->end(line);
  closeDoor();
}

}  // namespace pelta
