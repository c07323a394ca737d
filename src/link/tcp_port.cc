#include "link/tcp_port.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/errors.h"
#include "core/host_port.h"

namespace pelta {

namespace {

// A peer that vanished is noticed within about kKeepIdle + kKeepCount * kKeepInterval seconds
// while idle, and within kUserTimeoutMs while our bytes go unacknowledged.
constexpr int kKeepIdle = 10;
constexpr int kKeepInterval = 5;
constexpr int kKeepCount = 4;
constexpr unsigned kUserTimeoutMs = 30000;

void setOption(int fd, int level, int name, int value) {
  // Best effort: a kernel without one of these still carries the bytes.
  ::setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

TcpPort::~TcpPort() {
  close();
}

void TcpPort::open(const std::string& device) {
  close();
  // A write to a connection the peer reset must fail with EPIPE, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  const std::optional<HostPort> address = parseHostPort(device);
  if (!address) throw FatalError("cannot reach " + device + ": no HOST:PORT");
  const std::string& host = address->host;
  const std::string& port = address->port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    const std::string reason = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    throw FatalError("cannot reach " + device + ": " + reason);
  }
  addresses_.clear();
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address{};
    std::memcpy(&address.addr, a->ai_addr, a->ai_addrlen);
    address.len = a->ai_addrlen;
    addresses_.push_back(address);
  }
  ::freeaddrinfo(found);
  if (addresses_.empty()) throw FatalError("cannot reach " + device + ": no address");
  connectedOnce_ = false;
  StreamPort::open(device);
}

int TcpPort::openDevice(const std::string& device) {
  next_ = 0;
  const int fd = connectFrom();
  if (fd < 0) throw FatalError("cannot reach " + device + ": " + std::strerror(lastError_));
  if (!connecting_) connectedOnce_ = true;
  return fd;
}

int TcpPort::connectFrom() {
  connecting_ = false;
  while (next_ < addresses_.size()) {
    const Address& a = addresses_[next_++];
    const int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError_ = errno;
      continue;
    }
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdle);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepInterval);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMs));
    int rc;
    do {
      rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return fd;  // made at once (possible on loopback)
    if (errno == EINPROGRESS) {
      connecting_ = true;
      return fd;
    }
    lastError_ = errno;
    ::close(fd);
  }
  return -1;
}

void TcpPort::finishConnect() {
  if (!connecting_) return;
  const int fd = pollFd();
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  if (error != 0) {
    lastError_ = error;
    ::close(fd);
    setFd(-1);
    // The next address the name gave, if any.
    const int again = connectFrom();
    if (again < 0) failConnect();
    setFd(again);
    if (connecting_) return;
  }
  connecting_ = false;
  connectedOnce_ = true;
  flush();  // what was written while connecting
}

void TcpPort::failConnect() {
  setFd(-1);
  connecting_ = false;
  discardOutput();
  const std::string what = "cannot reach " + device() + ": " + std::strerror(lastError_);
  if (connectedOnce_) throw DeviceError(what);  // the server went away: a lost device
  throw FatalError(what);
}

std::string_view TcpPort::read() {
  if (connecting_) return {};
  return StreamPort::read();
}

void TcpPort::flush() {
  if (connecting_) return;
  StreamPort::flush();
}

void TcpPort::close() {
  connecting_ = false;
  StreamPort::close();
}

}  // namespace pelta
