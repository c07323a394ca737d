#include "rigctld/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cat/commands.h"
#include "core/errors.h"
#include "core/host_port.h"
#include "status/status_decoding.h"

namespace pelta::rigctld {

namespace {

/// A non-blocking listening socket on `host` ("127.0.0.1", "::1", "0.0.0.0", "::") and `port`.
int listenOn(const std::string& host, int port, std::string& error) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
  if (host.find(':') != std::string::npos) {
    family = AF_INET6;
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) != 1) {
      error = "not an address";
      return -1;
    }
    len = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) {
      error = "not an address";
      return -1;
    }
    len = sizeof *a4;
  }
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

bool parsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535;
}

/// Where a connected socket's other end is: "127.0.0.1:50412", "[::1]:50412".
std::string peerOf(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
  char host[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a6->sin6_port));
  }
  const auto* a4 = reinterpret_cast<const sockaddr_in*>(&addr);
  inet_ntop(AF_INET, &a4->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a4->sin_port));
}

}  // namespace

long raiseDescriptorLimit(long wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;  // nothing to say
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < static_cast<rlim_t>(wanted)) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                          ? static_cast<rlim_t>(wanted)
                          : std::min(limit.rlim_max, static_cast<rlim_t>(wanted));
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<long>(limit.rlim_cur);
}

Server::~Server() {
  stop();
}

void Server::setModel(const cat::ModelFacts& model) {
  model_ = &model;
  for (auto& [fd, c] : clients_) c->session.setModel(model);
}

void Server::listen(const std::string& setting, ClientAccess access) {
  access_ = access;
  const std::string what = "RIGCTLD=" + setting;
  std::vector<std::string> hosts;
  std::string portText = setting;
  if (setting.find(':') != std::string::npos) {
    const std::optional<HostPort> address = parseHostPort(setting);
    if (!address) {
      throw FatalError(what + " names no port (PORT or ADDRESS:PORT, port 1 to 65535)");
    }
    // A host name (localhost, the machine's own name) listens on each address it names.
    std::string error;
    hosts = listenAddresses(address->host, error);
    if (hosts.empty()) throw FatalError("cannot listen on " + what + ": " + error);
    portText = address->port;
  } else {
    hosts = {"127.0.0.1", "::1"};
  }
  int port = 0;
  if (!parsePort(portText, port)) {
    throw FatalError(what + " names no port (PORT or ADDRESS:PORT, port 1 to 65535)");
  }
  for (const std::string& host : hosts) {
    std::string error;
    const int fd = listenOn(host, port, error);
    if (fd < 0) {
      // This machine may have no IPv6 loopback: the IPv4 one is enough then.
      if (hosts.size() > 1 && host == "::1" && !listeners_.empty()) continue;
      stop();
      throw FatalError("cannot listen on " + what + ": " + error);
    }
    listeners_.push_back(fd);
    addresses_.push_back((host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                         std::to_string(port));
    pump_.watch(fd, kReadable, [this, fd](unsigned) { accept(fd); });
  }
  const std::string& first = hosts.front();
  address_ = (first.find(':') != std::string::npos ? "[" + first + "]" : first) + ":" +
             std::to_string(port);
}

void Server::accept(int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
      // No descriptor to take the client with: the listener would stay readable and the pump
      // spin. Stop listening a second, then look again.
      pump_.unwatch(listener);
      pump_.addTimer(pump_.now() + kAcceptPause, [this, listener] {
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
          pump_.watch(listener, kReadable, [this, listener](unsigned) { accept(listener); });
      });
      return;
    }
    if (fd < 0) return;  // nothing more waiting (or a client that vanished meanwhile)
    if (clients() >= kMaxClients) {
      static constexpr char kFull[] = "RPRT -6\n";  // refused cleanly: one answer, then closed
      ::send(fd, kFull, sizeof kFull - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->peer = peerOf(fd);
    client->session = Session(access_, model_);
    const std::string peer = client->peer;
    clients_.emplace(fd, std::move(client));
    pump_.watch(fd, kReadable, [this, fd](unsigned ready) { onClient(fd, ready); });
    if (peerObserver_) peerObserver_(peer, true);
    if (changed_) changed_();
  }
}

void Server::onClient(int fd, unsigned ready) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  Client& c = *it->second;
  if (ready & kWritable) {
    flush(c);
    if (!clients_.count(fd)) return;
  }
  if (!(ready & (kReadable | kHangUp))) return;
  char buf[4096];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n == 0) {
    // The client has said all it will (a half close, as `nc -N` does): what it asked is still
    // done and answered, then the connection is closed.
    c.eof = true;
    flush(c);
    return;
  }
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    close(fd);
    return;
  }
  if (n < 0) return;
  if (transcript_) c.asked.append(buf, static_cast<std::size_t>(n));
  try {
    c.session.receive(std::string_view(buf, static_cast<std::size_t>(n)), view());
  } catch (const std::exception&) {
    close(fd);  // whatever a client sent, it harms nobody else
    return;
  }
  serveSession(c);
}

void Server::serveSession(Client& c) {
  const int fd = c.fd;
  if (auto write = c.session.takeWrite()) {
    c.write = std::move(*write);
    c.sent = false;
    std::weak_ptr<bool> alive = c.alive;
    auto current = [alive] { return !alive.expired() && *alive.lock(); };
    RadioRequest request;
    // A fence: its exchange ends at the last report the write brings, or at the closing identity
    // query's answer, which comes after them all.
    request.query = c.write->query;
    // The time-out is the client's alone: no report for the operator, not sent again.
    request.hasOwnTimeout = true;
    request.ownTimeout = writeTimeoutMs(c.write->sets);
    // Sent only while its client still waits for it: never later than its time-out.
    request.wanted = [this, fd, current] {
      if (!current()) return false;
      if (auto it = clients_.find(fd); it != clients_.end()) it->second->sent = true;
      return true;
    };
    request.done = [this, fd, current](const Reply& reply) {
      if (!current()) return;  // answered already, or gone
      if (auto it = clients_.find(fd); it != clients_.end())
        finishWrite(*it->second, reply.kind == Reply::Kind::kTimeout ? kTimedOut : 0);
    };
    // The radio's "?;" is this write's own: the client hears of it at once.
    request.rejected = [this, fd, current] {
      if (!current()) return;
      if (auto it = clients_.find(fd); it != clients_.end()) finishWrite(*it->second, kRejected);
    };
    // Waiting in the queue counts too; the client is told this limit in \dump_state.
    c.timer = pump_.addTimer(pump_.now() + kAnswerTimeoutMs, [this, fd] {
      if (auto it = clients_.find(fd); it != clients_.end()) {
        it->second->timer = 0;
        finishWrite(*it->second, kTimedOut);
      }
    });
    *c.alive = true;
    submit_(std::move(request));
  }
  const std::string answer = c.session.takeOutput();
  c.output += answer;
  if (transcript_) tellTranscript(c, answer);
  flush(c);
}

void Server::tellTranscript(Client& c, std::string_view sent) {
  c.answered += sent;
  if (c.write || c.session.waiting() || c.answered.empty()) return;
  // Whole lines only: a line still coming is told with its answer.
  const std::size_t end = c.asked.rfind('\n');
  if (end == std::string::npos) return;
  auto shown = [](std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string out;
    for (const char ch : text.substr(0, 200)) {
      const auto byte = static_cast<unsigned char>(ch);
      out += ch == '\n'                    ? std::string(" | ")
             : byte < 0x20 || byte == 0x7f ? std::string("?")
                                           : std::string(1, ch);
    }
    return out + (text.size() > 200 ? "..." : "");
  };
  transcript_(c.peer, shown(std::string_view(c.asked).substr(0, end)), shown(c.answered));
  c.asked.erase(0, end + 1);
  c.answered.clear();
}

void Server::finishWrite(Client& c, int code) {
  if (!c.write) return;
  if (c.timer) pump_.cancelTimer(c.timer);
  c.timer = 0;
  const std::optional<bool> transmit = c.write->transmit;
  const bool keyed = transmit.value_or(false) && c.sent;  // TX went out: the radio may be keyed
  if (code == 0 && c.write->tunes == Vfo::kA) tunedA_ = c.write->tunedTo;
  if (code == 0 && c.write->tunes == Vfo::kB) tunedB_ = c.write->tunedTo;
  c.write.reset();
  c.sent = false;
  // A request still in the queue is not sent later, nor is its completion this client's.
  *c.alive = false;
  c.alive = std::make_shared<bool>(true);
  if (keyed) {
    ++keyings_;
    setHolder(c.fd);
    if (keying_) keying_(true);
  } else if (code == 0 && transmit && !*transmit) {
    setHolder(-1);
  }
  c.session.writeFinished(code, view());
  serveSession(c);
}

const RadioStatus& Server::view() {
  view_ = status_();
  if (!view_.known) return view_;  // nothing stale is served while the radio does not answer
  if (newest_) {
    view_ = withReport(view_, *newest_);
    // The selected VFO's frequency is the operating one.
    if (view_.function == Function::kVfoA) view_.vfoA = view_.frequency;
    if (view_.function == Function::kVfoB) view_.vfoB = view_.frequency;
  }
  if (tunedA_ && view_.function != Function::kVfoA) view_.vfoA = *tunedA_;
  if (tunedB_ && view_.function != Function::kVfoB) view_.vfoB = *tunedB_;
  return view_;
}

void Server::passShown() {
  newest_.reset();
  tunedA_.reset();
  tunedB_.reset();
}

void Server::noteReport(const cat::StatusReport& report) {
  newest_ = report;
  const RadioStatus& status = view();
  // A report that shows the radio receiving: whoever held the transmitter holds it no more.
  if (holder_ >= 0 && status.known && !status.transmitting) setHolder(-1);
}

void Server::operatorKeyed() {
  ++keyings_;
  setHolder(-1);
}

void Server::setHolder(int fd) {
  if (fd == holder_) return;
  holder_ = fd;
  auto it = clients_.find(fd);
  holderName_ = it == clients_.end() ? std::string() : it->second->peer;
  if (changed_) changed_();
}

void Server::flush(Client& c) {
  const int fd = c.fd;
  while (!c.output.empty()) {
    const ssize_t n = ::send(fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.output.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close(fd);  // the client is gone
    return;
  }
  if (c.output.size() > kMaxOutput) {
    close(fd);  // it stopped reading
    return;
  }
  if (c.output.empty() && (c.session.wantsClose() || (c.eof && !c.write && !c.session.waiting()))) {
    close(fd);
    return;
  }
  // After the client's end of input nothing more is read, so its descriptor is not watched for
  // it (it would be readable for ever).
  const unsigned events = c.eof ? 0u : static_cast<unsigned>(kReadable);
  pump_.setEvents(fd, c.output.empty() ? events : events | kWritable);
}

void Server::close(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  if (it->second->timer) pump_.cancelTimer(it->second->timer);
  *it->second->alive = false;
  // A `T 1` already on its way to the radio keys it as surely as one answered.
  const Client& c = *it->second;
  const bool keying = c.write && c.sent && c.write->transmit.value_or(false);
  const bool vanished = (holder_ == fd || keying) && !c.session.quitAsked();
  if (holder_ == fd) {
    holder_ = -1;
    holderName_.clear();
  }
  const std::string peer = c.peer;
  pump_.unwatch(fd);
  ::close(fd);
  clients_.erase(it);
  if (peerObserver_ && !stopping_) peerObserver_(peer, false);
  if (vanished && !stopping_) {
    // It keyed the radio and is gone without saying `q`: nobody is left to unkey it.
    // Fenced as a client's write is: its report is not left to be taken for the next one's.
    // It goes before every waiting request (a run of sets may take seconds), so a `T 1` still
    // waiting goes out after it; one in flight and answered meanwhile wins: the RX is dropped.
    submitFirst_(receiveForVanished(keyings_));
    if (keying_) keying_(false);
  }
  if (changed_) changed_();
}

RadioRequest Server::receiveForVanished(unsigned long keyings) {
  RadioRequest rx = requestFor(cat::thenIdentity(cat::receive()));
  rx.hasOwnTimeout = true;
  rx.ownTimeout = kReceiveTimeout;
  rx.wanted = [this, keyings] { return keyings_ == keyings; };
  return rx;
}

void Server::stop() {
  // The program ends: what is left transmitting is its own exit's to end.
  stopping_ = true;
  while (!clients_.empty()) close(clients_.begin()->first);
  stopping_ = false;
  for (int fd : listeners_) {
    pump_.unwatch(fd);
    ::close(fd);
  }
  listeners_.clear();
  addresses_.clear();
}

}  // namespace pelta::rigctld
