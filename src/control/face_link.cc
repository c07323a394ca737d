#include "control/face_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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
  const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    close();  // the face is gone
    return;
  }
  if (n > 0) reader_.feed({buf, static_cast<std::size_t>(n)});
  while (std::optional<attach::Message> m = reader_.next()) {
    if (!taken_(std::move(*m))) {
      close();  // nonsense, or a flood: the face is dropped
      return;
    }
    if (gone()) return;
  }
  if (reader_.broken()) close();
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
  if (fd_ < 0) return;
  pump_.unwatch(fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace pelta
