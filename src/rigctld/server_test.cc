// The server's hold on the transmitter, with loopback clients and the test playing the radio:
// it takes the server's requests from a queue of its own and says when each went out and how
// it was answered.
#include "rigctld/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cat/replies.h"
#include "core/epoll_waiter.h"
#include "core/system_clock.h"
#include "support/reports.h"

namespace pelta::rigctld {
namespace {

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(fd);
  return ntohs(a.sin_port);
}

class ServerTest : public ::testing::Test {
 protected:
  ServerTest()
      : server(
            pump, [this]() -> const RadioStatus& { return status; },
            [this](RadioRequest r) { queue.push_back(std::move(r)); },
            [this](RadioRequest r) { queue.push_front(std::move(r)); }, [] {}) {
    status.known = true;
    status.frequency = 14'074'000;
    server.setModel(cat::modelFacts(Model::kTs440));
    port = freePort();
    server.listen(std::to_string(port));
  }
  ~ServerTest() override {
    for (int fd : clients) ::close(fd);
    server.stop();
  }

  /// Serves the pump until `done` holds (a second at most).
  bool serveUntil(const std::function<bool()>& done) {
    const Millis end = clock.now() + 1000;
    while (!done()) {
      if (clock.now() >= end) return false;
      pump.wait(clock.now() + 10);
    }
    return true;
  }
  int connectClient() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    clients.push_back(fd);
    const int before = server.clients();
    EXPECT_TRUE(serveUntil([&] { return server.clients() > before; }));
    return fd;
  }
  /// Sends `line` and waits for the request it brings.
  RadioRequest ask(int fd, const std::string& line) {
    const std::size_t before = queue.size();
    EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(line.size()));
    EXPECT_TRUE(serveUntil([&] { return queue.size() > before; })) << line;
    RadioRequest r = std::move(queue.back());
    queue.pop_back();
    return r;
  }
  /// What the client has been answered, once it has been answered.
  std::string answer(int fd) {
    std::string got;
    serveUntil([&] {
      char buf[256];
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      return !got.empty() && got.back() == '\n';
    });
    return got;
  }
  /// The client's connection ends with a reset, as a killed client's may.
  void reset(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    std::erase(clients, fd);
  }
  /// The radio's side: the request goes out (unless its asker gave up), true when it did.
  static bool goesOut(RadioRequest& r) { return !r.wanted || r.wanted(); }
  void answered(RadioRequest& r, Reply::Kind kind = Reply::Kind::kAnswer) {
    if (r.done) r.done(Reply{kind, kind == Reply::Kind::kAnswer ? "ID008;" : ""});
    pump.wait(clock.now());
  }
  /// Client `fd` holds the transmitter: `T 1` sent, gone out and answered.
  void keyBy(int fd) {
    RadioRequest t = ask(fd, "T 1\n");
    ASSERT_EQ(t.query.command, "TX;ID;");
    ASSERT_TRUE(goesOut(t));
    answered(t);
    ASSERT_EQ(answer(fd), "RPRT 0\n");
  }

  SystemClock clock;
  EpollWaiter waiter{clock};
  EventPump pump{clock, waiter};
  RadioStatus status;
  std::deque<RadioRequest> queue;
  Server server;
  int port = 0;
  std::vector<int> clients;
};

// What clients read: the program's status, with the newest report taken in at once and a VFO
// frequency set since the last pass; once a pass has shown them, the program's status alone.
TEST_F(ServerTest, ClientsReadTheNewestReportAndTheirSetsUntilAPassShowsThem) {
  status.function = Function::kVfoA;
  status.frequency = status.vfoA = 14'074'000;
  status.vfoB = 7'074'000;
  status.mode = Mode::kUsb;
  const int fd = connectClient();
  auto read = [&](const std::string& line) {
    EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(line.size()));
    return answer(fd);
  };
  EXPECT_EQ(read("f\n"), "14074000\n");
  testing::Report report;
  report.hz = "00014200000";
  server.noteReport(cat::decodeReport(report.text()));
  EXPECT_EQ(read("f\n"), "14200000\n") << "the report, before any pass shows it";
  RadioRequest set = ask(fd, "I 7050000\n");
  ASSERT_TRUE(goesOut(set));
  answered(set);
  EXPECT_EQ(answer(fd), "RPRT 0\n");
  EXPECT_EQ(read("i\n"), "7050000\n") << "VFO B as it was set, not yet read back";
  server.passShown();
  EXPECT_EQ(read("f\n"), "14074000\n");
  EXPECT_EQ(read("i\n"), "7074000\n");
}

// A write is answered when its exchange ends, never at a report that comes meanwhile: only the
// link tells the write's own report from one an earlier command of the operator's still brings.
TEST_F(ServerTest, AWriteIsAnsweredWhenItsExchangeEndsNotAtAnyReport) {
  const int fd = connectClient();
  RadioRequest set = ask(fd, "F 7050000\n");
  ASSERT_TRUE(goesOut(set));
  testing::Report report;
  report.hz = "00014074000";
  server.noteReport(cat::decodeReport(report.text()));
  pump.wait(clock.now());
  char buf[64];
  EXPECT_EQ(::recv(fd, buf, sizeof buf, MSG_DONTWAIT), -1) << "answered at another report";
  answered(set);
  EXPECT_EQ(answer(fd), "RPRT 0\n");
}

// A holder that vanishes while another client's `T 1` is on the line: that `T 1` is answered
// after, so the radio is keyed by its client, and the vanished one's RX must not unkey it.
TEST_F(ServerTest, AVanishedHoldersReceiveLeavesAnotherClientsLaterKeyingAlone) {
  const int a = connectClient(), b = connectClient();
  keyBy(a);
  RadioRequest bKeys = ask(b, "T 1\n");
  ASSERT_TRUE(goesOut(bKeys));
  reset(a);
  ASSERT_TRUE(serveUntil([&] { return !queue.empty(); })) << "RX for the vanished holder";
  answered(bKeys);
  EXPECT_EQ(answer(b), "RPRT 0\n");
  EXPECT_NE(server.transmitHolder(), "");
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front().query.command, "RX;ID;");
  EXPECT_FALSE(goesOut(queue.front())) << "b keyed the radio since: its RX is dropped";
}

// The operator keys while the vanished holder's RX waits behind a request on the line.
TEST_F(ServerTest, AVanishedHoldersReceiveLeavesTheOperatorsKeyingAlone) {
  const int a = connectClient(), c = connectClient();
  keyBy(a);
  RadioRequest tune = ask(c, "F 7074000\n");
  ASSERT_TRUE(goesOut(tune));
  reset(a);
  ASSERT_TRUE(serveUntil([&] { return !queue.empty(); }));
  server.operatorKeyed();
  answered(tune);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_FALSE(goesOut(queue.front()));
}

// The vanished holder's RX goes before every waiting write, a long run of steps among them,
// and a waiting `T 1` of another client goes out after it: the radio ends keyed by that client.
TEST_F(ServerTest, AVanishedHoldersReceiveGoesBeforeEveryWaitingRequest) {
  const int a = connectClient(), b = connectClient(), c = connectClient();
  keyBy(a);
  RadioRequest steps = ask(c, "J 1270\n");
  queue.push_back(std::move(steps));
  RadioRequest bKeys = ask(b, "T 1\n");
  queue.push_back(std::move(bKeys));
  reset(a);
  ASSERT_TRUE(serveUntil([&] { return queue.size() == 3; }));
  EXPECT_EQ(queue[0].query.command, "RX;ID;");
  EXPECT_TRUE(goesOut(queue[0]));
  EXPECT_EQ(queue[2].query.command, "TX;ID;");
}

// A `T 1` that went out keys the radio whatever its answer: its client holds the transmitter,
// and its vanishing sends RX.
TEST_F(ServerTest, AKeyingThatWentOutHoldsTheTransmitterWhateverItsAnswer) {
  const struct {
    const char* name;
    Reply::Kind kind;
    const char* answer;
  } cases[] = {
      {"timed out", Reply::Kind::kTimeout, "RPRT -5\n"},
      {"rejected", Reply::Kind::kRejected, "RPRT -9\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    queue.clear();
    const int a = connectClient();
    RadioRequest t = ask(a, "T 1\n");
    ASSERT_TRUE(goesOut(t));
    if (k.kind == Reply::Kind::kRejected) {
      t.rejected();
      pump.wait(clock.now());
    } else {
      answered(t, k.kind);
    }
    EXPECT_EQ(answer(a), k.answer);
    EXPECT_NE(server.transmitHolder(), "");
    reset(a);
    ASSERT_TRUE(serveUntil([&] { return !queue.empty(); })) << "no RX for the vanished client";
    EXPECT_EQ(queue.front().query.command, "RX;ID;");
    EXPECT_TRUE(goesOut(queue.front()));
  }
}

// A `T 1` that never went out keys nothing: no holder, no RX when its client vanishes.
TEST_F(ServerTest, AKeyingThatNeverWentOutHoldsNothing) {
  const int a = connectClient();
  RadioRequest t = ask(a, "T 1\n");
  answered(t, Reply::Kind::kTimeout);
  EXPECT_EQ(answer(a), "RPRT -5\n");
  EXPECT_EQ(server.transmitHolder(), "");
  reset(a);
  serveUntil([&] { return server.clients() == 0; });
  EXPECT_TRUE(queue.empty());
}

// The log's view of the clients: each address as it comes and goes, and each command with the
// answer it got, told once the client waits for nothing (a set only when the radio answered).
TEST_F(ServerTest, ClientsAreToldAsTheyComeAndGoAndEachCommandWithItsAnswer) {
  std::vector<std::string> told;
  server.setPeerObserver([&](const std::string& peer, bool came) {
    told.push_back(std::string(came ? "came " : "went ") + peer);
  });
  server.setTranscript([&](const std::string&, std::string_view asked, std::string_view answer) {
    told.push_back(std::string(asked) + " -> " + std::string(answer));
  });
  const int fd = connectClient();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with("came 127.0.0.1:")) << told[0];
  const std::string peer = told[0].substr(5);

  ASSERT_EQ(::send(fd, "f\n", 2, MSG_NOSIGNAL), 2);
  EXPECT_EQ(answer(fd), "14074000\n");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], "f -> 14074000");

  RadioRequest set = ask(fd, "F 7040000\n");
  EXPECT_EQ(told.size(), 2u) << "a set is told with its answer, not before: " << told.back();
  ASSERT_TRUE(goesOut(set));
  answered(set);
  EXPECT_EQ(answer(fd), "RPRT 0\n");
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2], "F 7040000 -> RPRT 0");

  // Control bytes a client sends are not passed on as they are.
  ASSERT_EQ(::send(fd, "\x1b[2J\n", 5, MSG_NOSIGNAL), 5);
  EXPECT_EQ(answer(fd), "RPRT -11\n");
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[3], "?[2J -> RPRT -11");

  reset(fd);
  ASSERT_TRUE(serveUntil([&] { return server.clients() == 0; }));
  ASSERT_EQ(told.size(), 5u);
  EXPECT_EQ(told[4], "went " + peer);
}

}  // namespace
}  // namespace pelta::rigctld
