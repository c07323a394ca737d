#include "link/tcp_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/epoll_waiter.h"
#include "core/errors.h"
#include "core/event_pump.h"
#include "core/system_clock.h"
#include "link/device_port.h"
#include "link/link.h"
#include "support/fakes.h"

namespace pelta {
namespace {

constexpr int kWaitMs = 5000;  // a generous bound for anything on loopback

/// A TCP socket on 127.0.0.1 with a port of the kernel's choosing: a listener standing in for
/// the serial server, or (not listening) a port nobody accepts on.
class Server {
 public:
  explicit Server(bool listening = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd_, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listening) {
      EXPECT_EQ(::listen(fd_, 4), 0);
    }
  }
  ~Server() {
    hangUp();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  /// Takes the next connection (bounded wait); false when none came.
  bool accept() {
    hangUp();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) return false;
    peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
  }
  void send(const std::string& s) {
    ASSERT_EQ(::write(peer_, s.data(), s.size()), ssize_t(s.size()));
  }
  /// Reads until `n` bytes have come, or gives up after a bounded wait.
  std::string receive(std::size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{peer_, POLLIN, 0};
      if (::poll(&p, 1, kWaitMs) <= 0) break;
      char buf[256];
      const ssize_t k = ::read(peer_, buf, sizeof buf);
      if (k <= 0) break;
      got.append(buf, static_cast<std::size_t>(k));
    }
    return got;
  }
  /// Closes the accepted connection, as a serial server does when it is stopped.
  void hangUp() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }
  /// Stops listening too: nothing accepts on the port any more.
  void shutDown() {
    hangUp();
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

/// Completes a connection the way the pump does: wait for writable, then finishConnect().
void finishConnecting(SerialPort& port) {
  for (int i = 0; i < 10 && port.connecting(); ++i) {
    pollfd p{port.pollFd(), POLLOUT, 0};
    ASSERT_GT(::poll(&p, 1, kWaitMs), 0) << "the connection neither came nor failed";
    port.finishConnect();
  }
  ASSERT_FALSE(port.connecting());
}

/// Everything the port has once `n` bytes are there (bounded wait on its descriptor).
std::string drain(SerialPort& port, std::size_t n) {
  std::string got;
  for (int i = 0; i < 100 && got.size() < n; ++i) {
    pollfd p{port.pollFd(), POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) break;
    got += port.read();
  }
  return got;
}

/// A FatalError's text, or "" when none was thrown.
template <typename F>
std::string fatalText(F&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(TcpPort, CarriesBytesBothWaysAndQueuesWhatIsWrittenWhileConnecting) {
  Server server;
  TcpPort port;
  port.open(server.address());
  EXPECT_TRUE(port.isOpen());
  EXPECT_GE(port.pollFd(), 0);
  // Written before the connection is made: held, then sent once it is.
  port.write("ID;\r");
  finishConnecting(port);
  ASSERT_TRUE(server.accept());
  EXPECT_EQ(server.receive(4), "ID;\r");
  EXPECT_FALSE(port.outputPending());

  const std::string reply = "IF00014025000     000000;\r\n\x11\x13\x03\xff";
  server.send(reply);
  EXPECT_EQ(drain(port, reply.size()), reply);
  port.write("FA;\r");
  EXPECT_EQ(server.receive(4), "FA;\r");
}

TEST(TcpPort, SocketIsSetUpForShortCommandsAndNoticesADeadPeer) {
  Server server;
  TcpPort port;
  port.open(server.address());
  finishConnecting(port);
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    EXPECT_EQ(::getsockopt(port.pollFd(), level, name, &value, &len), 0);
    return value;
  };
  EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0) << "a command must not wait for more bytes";
  EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
  const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
  const int interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
  const int count = option(IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GT(idle, 0);
  EXPECT_LE(idle + interval * count, 30) << "an idle dead peer must be noticed within 30 s";
  const int userTimeout = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
  EXPECT_GT(userTimeout, 0);
  EXPECT_LE(userTimeout, 30000) << "unacknowledged bytes must not keep a dead peer for minutes";
}

TEST(TcpPort, AddressesThatCannotBeReachedAreFatalWithTheirReason) {
  Server closed(/*listening=*/false);
  struct Case {
    std::string device;
    std::string reason;  // what the message goes on with after "cannot reach DEVICE: "
  } cases[] = {
      {closed.address(), "Connection refused"},
      {"no-such-host.invalid:4001", ""},  // the resolver's own words, whatever they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    TcpPort port;
    const std::string what = fatalText([&] {
      port.open(c.device);
      finishConnecting(port);
    });
    const std::string start = "cannot reach " + c.device + ": ";
    ASSERT_EQ(what.substr(0, start.size()), start) << what;
    EXPECT_GT(what.size(), start.size()) << "no reason given";
    if (!c.reason.empty()) {
      EXPECT_EQ(what.substr(start.size()), c.reason);
    }
    EXPECT_EQ(port.pollFd(), -1) << "a failed connection's socket must be closed";
    EXPECT_FALSE(port.connecting());
  }
}

TEST(TcpPort, PeerThatClosesIsOneDeviceErrorThenTheNextWriteConnectsAgain) {
  Server server;
  TcpPort port;
  port.open(server.address());
  finishConnecting(port);
  ASSERT_TRUE(server.accept());
  server.hangUp();

  pollfd p{port.pollFd(), POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, kWaitMs), 0);
  EXPECT_THROW(port.read(), DeviceError);
  EXPECT_TRUE(port.lost());
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.pollFd(), -1) << "a lost connection must not be polled";
  EXPECT_EQ(port.read(), "");
  EXPECT_EQ(port.read(), "") << "the loss is reported once";

  port.write("FA;\r");
  EXPECT_FALSE(port.lost());
  finishConnecting(port);
  ASSERT_TRUE(server.accept()) << "no new connection after the loss";
  EXPECT_EQ(server.receive(4), "FA;\r");
  server.send("FA00014025000;");
  EXPECT_EQ(drain(port, 14), "FA00014025000;");
}

TEST(TcpPort, ServerDownOnReconnectIsADeviceErrorNotAFatalOne) {
  Server server;
  TcpPort port;
  port.open(server.address());
  finishConnecting(port);
  ASSERT_TRUE(server.accept());
  server.shutDown();

  pollfd p{port.pollFd(), POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, kWaitMs), 0);
  EXPECT_THROW(port.read(), DeviceError);
  // The refusal may come from connect() itself or once the socket turns writable; either way it
  // is a lost device that the next write tries again, and nothing is left to poll.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_THROW(
        {
          port.write("FA;\r");
          finishConnecting(port);
        },
        DeviceError);
    EXPECT_EQ(port.pollFd(), -1);
    EXPECT_FALSE(port.connecting());
    EXPECT_FALSE(port.outputPending()) << "bytes for a connection that failed are dropped";
    EXPECT_TRUE(port.isOpen());
  }
}

TEST(DevicePort, TakesTheTransportTheDeviceNames) {
  Server server;
  DevicePort port;
  port.open(server.address());
  finishConnecting(port);
  ASSERT_TRUE(server.accept()) << "HOST:PORT must be opened as a network link";
  port.write("ID;\r");
  EXPECT_EQ(server.receive(4), "ID;\r");
  EXPECT_EQ(fatalText([&] { port.open("/nonexistent/tty"); }),
            "cannot open /nonexistent/tty: No such file or directory")
      << "a path must be opened as a serial device";
}

// ---------------------------------------------------------------------------------------------
// Link::openPort makes the connection under the pump, with a bound.

/// Blocks on nothing: jumps the virtual clock to the deadline, so a connection never completes.
class NothingHappens : public Waiter {
 public:
  explicit NothingHappens(testing::VirtualClock& clock) : clock_(clock) {}
  void wait(std::span<PollEntry>, std::optional<Millis> deadline) override {
    ASSERT_TRUE(deadline.has_value()) << "a wait without a deadline would block for ever";
    clock_.set(std::max(clock_.now(), *deadline));
  }

 private:
  testing::VirtualClock& clock_;
};

/// Serves the pump until `until` holds or it throws; the text of a FatalError thrown.
template <typename F>
std::string serveUntil(EventPump& pump, F until) {
  try {
    for (int i = 0; i < 1000 && !until(); ++i) pump.wait();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(LinkOpenPort, ConnectionNotMadeWithinFiveSecondsIsFatal) {
  Server server;
  testing::VirtualClock clock;
  NothingHappens waiter(clock);
  EventPump pump(clock, waiter);
  TcpPort port;
  Link link(port, pump);
  bool opened = false;
  link.openPort(server.address(), [&] { opened = true; });
  EXPECT_EQ(serveUntil(pump, [&] { return opened; }),
            "cannot reach " + server.address() + ": timed out");
  EXPECT_FALSE(opened);
  EXPECT_EQ(clock.now(), 5000);
  EXPECT_EQ(port.pollFd(), -1);
  EXPECT_FALSE(port.isOpen());
}

TEST(LinkOpenPort, ConnectsUnderThePumpOrIsRefused) {
  Server server;
  Server closed(/*listening=*/false);
  SystemClock clock;
  EpollWaiter waiter(clock);
  EventPump pump(clock, waiter);
  {
    TcpPort port;
    Link link(port, pump);
    bool opened = false;
    link.openPort(server.address(), [&] { opened = true; });
    EXPECT_EQ(serveUntil(pump, [&] { return opened; }), "");
    EXPECT_TRUE(opened);
    EXPECT_FALSE(port.connecting());
    ASSERT_TRUE(server.accept());
    EXPECT_TRUE(pump.watching(port.pollFd()));
    link.closePort();
  }
  {
    TcpPort port;
    Link link(port, pump);
    bool opened = false;
    std::string error;
    try {
      link.openPort(closed.address(), [&] { opened = true; });
      error = serveUntil(pump, [&] { return opened; });
    } catch (const FatalError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "cannot reach " + closed.address() + ": Connection refused");
    EXPECT_FALSE(opened);
  }
}

}  // namespace
}  // namespace pelta
