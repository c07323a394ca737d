#include "control/face_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "attach/owner_socket.h"

namespace pelta {

FaceLink::FaceLink(int fd, EventPump& pump, std::function<bool(attach::Message)> taken)
    : fd_(fd), pump_(pump), taken_(std::move(taken)) {
  pump_.watch(fd_, kReadable, [this](unsigned ready) { onReady(ready); });
}

FaceLink::~FaceLink() {
  close();
}

void FaceLink::onReady(unsigned ready) {
  if (ready & kWritable) flush();
  if (gone() || !(ready & (kReadable | kHangUp))) return;
  char buf[4096];
  std::vector<int> passed;
  const ssize_t n = attach::receiveWithDescriptors(fd_, buf, sizeof buf, passed);
  if (!passed.empty()) {
    // One descriptor, from a face that may lend one, once: anything else drops the face.
    const bool one =
        passed.size() == 1 && passed[0] >= 0 && acceptsTerminal_ && passed_ < 0 && !terminal_;
    if (one) {
      passed_ = passed[0];
    } else {
      for (int p : passed) {
        if (p >= 0) ::close(p);
      }
      close();
      return;
    }
  }
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    close();  // the face is gone
    return;
  }
  if (n > 0) reader_.feed({buf, static_cast<std::size_t>(n)});
  while (std::optional<attach::Message> m = reader_.next()) {
    if (m->type == attach::MessageType::kTerminal && acceptsTerminal_) {
      if (!takeTerminal(m->body)) {
        close();  // not a terminal, or not the face's
        return;
      }
      continue;
    }
    if (!taken_(std::move(*m))) {
      close();  // nonsense, or a flood: the face is dropped
      return;
    }
    if (gone()) return;
  }
  if (reader_.broken()) close();
}

bool FaceLink::takeTerminal(const std::string& body) {
  const int fd = std::exchange(passed_, -1);
  const std::optional<int> group = attach::terminalGroup(body);
  const std::optional<uid_t> uid = attach::peerUid(fd_);
  if (fd < 0 || terminal_ || !group || !uid || *uid != ::geteuid()) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::string why;
  terminal_ = attach::FaceTerminal::take(fd, attach::peerPid(fd_), *group, why);
  if (!terminal_) return false;
  pump_.watch(terminal_->fd(), kReadable, [this](unsigned) { onTerminal(); });
  return true;
}

void FaceLink::onTerminal() {
  if (!terminal_) return;
  switch (terminal_->face()) {
    case attach::FaceTerminal::Face::kForeground:
      break;
    case attach::FaceTerminal::Face::kAside:
      setAside();
      return;
    case attach::FaceTerminal::Face::kGone:
      close();  // the face ended, or its terminal hung up: it cannot be a screen any more
      return;
  }
  // As much as one read of the socket: a flood of keys meets the same bound either way.
  unsigned char buf[4096];
  const ssize_t n = ::read(terminal_->fd(), buf, sizeof buf);
  if (n > 0) {
    const Millis now = pump_.now();
    for (ssize_t i = 0; i < n; ++i) keys_.feed(buf[i], now);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    close();  // hung up: the face's own terminal is gone, and the face with it
    return;
  }
  keys_.tick(pump_.now());
  if (handKeys()) syncEscapeTimer();
}

bool FaceLink::handKeys() {
  for (std::string key = keys_.takeKey(); !key.empty(); key = keys_.takeKey()) {
    if (!taken_(attach::Message{attach::MessageType::kKey, std::move(key)})) {
      close();  // a flood: the face is dropped
      return false;
    }
    if (gone()) return false;
  }
  return true;
}

void FaceLink::syncEscapeTimer() {
  escapeTimer_.set(keys_.deadline());
}

void FaceLink::setAside() {
  pump_.unwatch(terminal_->fd());
  if (lookTimer_) return;
  lookTimer_ = pump_.addTimerEvent(pump_.now() + kLookAgain, [this]() -> std::optional<Millis> {
    switch (terminal_->face()) {
      case attach::FaceTerminal::Face::kAside:
        return kLookAgain;
      case attach::FaceTerminal::Face::kForeground:
        lookTimer_ = 0;
        pump_.watch(terminal_->fd(), kReadable, [this](unsigned) { onTerminal(); });
        return std::nullopt;
      case attach::FaceTerminal::Face::kGone:
        break;
    }
    lookTimer_ = 0;
    close();  // the face ended, or its terminal hung up
    return std::nullopt;
  });
}

void FaceLink::closeTerminal() {
  if (passed_ >= 0) ::close(std::exchange(passed_, -1));
  escapeTimer_.set(std::nullopt);
  pump_.cancelTimer(std::exchange(lookTimer_, 0));
  if (!terminal_) return;
  pump_.unwatch(terminal_->fd());
  terminal_.reset();
}

void FaceLink::send(attach::MessageType type, std::string_view body) {
  sendFramed(attach::frame(type, body));
}

void FaceLink::sendFramed(const std::string& bytes) {
  if (gone() || bytes.empty()) return;
  output_ += bytes;
  flush();
}

void FaceLink::sendText(std::string_view text, attach::MessageType type, std::string_view body) {
  for (std::size_t at = 0; at < text.size(); at += attach::kMaxBody) {
    output_ += attach::frame(attach::MessageType::kText, text.substr(at, attach::kMaxBody));
  }
  send(type, body);
}

void FaceLink::flush() {
  while (!gone() && !output_.empty()) {
    const ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      output_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close();  // the face is gone
    return;
  }
  if (gone()) return;
  if (output_.size() > kMaxOutput) {
    close();  // it stopped reading
    return;
  }
  pump_.setEvents(fd_, output_.empty() ? kReadable : kReadable | kWritable);
}

void FaceLink::end(int status, const std::string& line) {
  if (gone()) return;
  // Not one key more from its terminal, even while the last words go.
  closeTerminal();
  std::string body(1, static_cast<char>(status));
  body += line;
  output_ += attach::frame(attach::MessageType::kEnd, body);
  while (!output_.empty()) {
    const ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      output_.erase(0, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  close();
}

void FaceLink::close() {
  closeTerminal();
  if (fd_ < 0) return;
  pump_.unwatch(fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace pelta
