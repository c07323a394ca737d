// The real pelta reaching the radio over the network: radiosim on a pty, the real ser2net serving
// that pty on a loopback TCP port, and pelta with COM=127.0.0.1:PORT. Also the start-up errors of
// a network address that cannot be reached, which need no ser2net.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "harness.h"
#include "support/child_process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace k = keys;

const std::vector<int> kDistinct = {15, 7, 8, 12, 14, 10};  // every role its own colour

/// A loopback TCP port nobody uses now (the kernel's choice; free again once this returns).
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

/// True while something listens on 127.0.0.1:port (read from /proc/net/tcp, so that looking does
/// not make ser2net open the device).
bool listening(int port) {
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state;
    f >> slot >> local >> remote >> state;
    if (local == want && state == "0A") return true;  // 0A: LISTEN
  }
  return false;
}

std::string ser2netBinary() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

/// The real ser2net in the foreground, serving `device` on 127.0.0.1:port as a TS-440's line
/// (4800 baud, 8 data bits, no parity, 2 stop bits, modem lines ignored). Its output goes to
/// <dir>/ser2net.log.
class Ser2net {
 public:
  Ser2net(const TempDir& dir, const std::string& device, int port)
      : config_(dir.path() + "/ser2net.yaml"), log_(dir.path() + "/ser2net.log"), port_(port) {
    // As the README has it for a TS-440: every byte passed on at once (tcp nodelay, no
    // chardelay), the line at 4800 8N2 with the modem lines ignored. (rts=off is left out: a pty
    // has no modem lines, and ser2net refuses to open it with one.)
    dir.write("ser2net.yaml",
              "%YAML 1.1\n---\nconnection: &radio\n  accepter: tcp(nodelay),127.0.0.1," +
                  std::to_string(port) + "\n  connector: serialdev," + device +
                  ",4800n82,local\n  options:\n    chardelay: false\n");
    start();
  }
  ~Ser2net() { stop(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  /// Starts ser2net and returns once it listens.
  void start() {
    const std::string binary = ser2netBinary();
    if (binary.empty()) throw std::runtime_error("ser2net is not installed (scripts/install-deps)");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      pelta::testing::dieWithParent(parent);
      ::setpgid(0, 0);  // signals meant for the program under test never reach it
      const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      // -n: in the foreground; -u: no UUCP lock files; -c: this configuration only.
      ::execl(binary.c_str(), "ser2net", "-n", "-u", "-c", config_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!listening(port_)) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("ser2net ended at start-up: " + logText());
      }
      if (std::chrono::steady_clock::now() > end) {
        throw std::runtime_error("ser2net does not listen: " + logText());
      }
      std::this_thread::sleep_for(10ms);  // polling a /proc file: there is nothing to wait on
    }
  }

  /// Stops ser2net (SIGTERM, SIGKILL after 5 s) and reaps it; its connections close with it.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!pelta::testing::reapWithin(pid_, 5s)) {
      ::kill(pid_, SIGKILL);  // it did not end on SIGTERM: make sure it goes
      pelta::testing::reapWithin(pid_, 10s);
    }
    pid_ = -1;
  }

  std::string logText() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string config_, log_;
  int port_;
  pid_t pid_ = -1;
};

/// BEL bytes the program wrote from `from` on: ncurses' beep on xterm is a lone BEL.
long beepsSince(const PeltaProcess& p, std::size_t from) {
  const std::string& out = p.output();
  return std::count(out.begin() + static_cast<long>(std::min(from, out.size())), out.end(), '\a');
}

class Ser2netE2e : public ::testing::Test {
 protected:
  /// radiosim on a pty, ser2net serving it, and pelta reaching it over TCP; returned once the
  /// first status pass is on the screen.
  void startRunning(std::vector<std::string> radioArgs = {}, bool waitForPanel = true,
                    const std::string& extraSettings = "") {
    radioArgs.push_back("--pace");  // the radio's output at 4800 baud, as on the real line
    radio = std::make_unique<RadioSim>(dir, radioArgs);
    const std::string pty = std::filesystem::canonical(radio->linkPath());
    server = std::make_unique<Ser2net>(dir, pty, freePort());
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", server->address(), kDistinct) + extraSettings;
    pelta = std::make_unique<PeltaProcess>(dir, o);
    if (!waitForPanel) return;
    ASSERT_TRUE(pelta->waitFor([&] { return panelComplete(); }, 5s))
        << "the first status pass never reached the screen:\n"
        << pelta->dump() << "\nser2net: " << server->logText();
  }

  /// The whole first status pass is drawn: the radio got the pass's last query, its answer drew
  /// the memory row (so no reply is awaited), and pelta waits.
  bool panelComplete() const {
    const std::vector<std::string> log = radio->commands();
    return !log.empty() && log.back().rfind("MR", 0) == 0 &&
           pelta->text(12, 14, 9) != "00.000.00" && pelta->text(13, 3, 6) == "MEMORY" &&
           waitingInPoll(pelta->pid());
  }

  /// True while `pid` blocks in its wait (epoll_pwait), read from /proc/<pid>/syscall. (A timer
  /// is always pending: the liveness probe's.)
  static bool waitingInPoll(pid_t pid) {
#if defined(__x86_64__)
    const std::string wait = "281";
#elif defined(__aarch64__)
    const std::string wait = "22";
#else
    const std::string wait = "";  // unknown: take the drawn panel alone
#endif
    if (wait.empty()) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string nr;
    in >> nr;
    return nr == wait;
  }

  /// Whether the radio logged `want`, in order and one after the other, from entry `from` on.
  bool loggedAfter(std::size_t from, const std::vector<std::string>& want) const {
    const std::vector<std::string> all = radio->commands();
    if (all.size() < from) return false;
    return std::search(all.begin() + static_cast<long>(from), all.end(), want.begin(),
                       want.end()) != all.end();
  }

  /// The selected VFO row (11 A, 12 B, 13 memory) is drawn in colour A.
  bool rowSelected(int row) const {
    return pelta->fg(row, 3) == ansiIndexOf(kDistinct[0]);
  }

  int quit() {
    const int status = leaveWithEscEsc(*pelta);
    EXPECT_NE(status, -1) << pelta->dump();
    return status;
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<Ser2net> server;
  std::unique_ptr<PeltaProcess> pelta;
};

TEST_F(Ser2netE2e, KeysOfBothKindsAndFrequencyEntryActThroughSer2net) {
  startRunning();
  PeltaProcess& p = *pelta;
  EXPECT_NE(p.rowText(3).find("TS-440S TRANSCEIVER CONTROL"), std::string::npos) << p.dump();

  // A key that only sends: the radio's report brings the change to the panel (the radio starts
  // in USB).
  ASSERT_EQ(p.text(8, 27, 3), "USB") << p.dump();
  std::size_t from = radio->commands().size();
  p.send("\x0c");  // Ctrl-L
  ASSERT_TRUE(p.waitFor([&] { return p.text(8, 27, 3) == "LSB"; }, 5s)) << p.dump();
  EXPECT_TRUE(loggedAfter(from, {"MD1;"})) << ::testing::PrintToString(radio->commands());

  // A key that waits for its reply.
  from = radio->commands().size();
  p.send("B");
  ASSERT_TRUE(p.waitFor([&] { return rowSelected(12); }, 5s)) << p.dump();
  EXPECT_TRUE(loggedAfter(from, {"FN1;", "IF;"})) << ::testing::PrintToString(radio->commands());
  EXPECT_FALSE(rowSelected(11));

  // Frequency entry.
  p.send("F");
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, 11) == "Frequency: "; }, 3s)) << p.dump();
  p.send("14.250");
  p.send(k::kEnter);
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, 14) == "VFO (A or B): "; }, 3s)) << p.dump();
  p.send("A");
  p.send(k::kEnter);
  ASSERT_TRUE(p.waitFor([&] { return p.text(11, 14, 9) == "14.250.00"; }, 5s)) << p.dump();
  const std::vector<std::string> log = radio->commands();
  EXPECT_NE(std::find(log.begin(), log.end(), "FA00014250000;"), log.end())
      << ::testing::PrintToString(log);
  EXPECT_EQ(p.text(15, 2, 20), std::string(20, ' ')) << "a time-out on the way\n" << p.dump();
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(terminalNotRestored(p), "");
}

TEST_F(Ser2netE2e, SilentRadioBehindSer2netGetsTheTimeOutReport) {
  startRunning({"--silent"}, /*waitForPanel=*/false);
  PeltaProcess& p = *pelta;
  ASSERT_TRUE(p.waitFor([&] { return radio->commands().size() == 1; }, 5s))
      << "ID; never reached the radio through ser2net\n"
      << p.dump() << "\nser2net: " << server->logText();
  const std::string report = "Communication port error.  cmd$ = ID; info$ = ";
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, int(report.size())) == report; }, 15s))
      << p.dump();
  p.send(k::kEsc);
  ASSERT_TRUE(p.waitFor([&] { return radio->commands().size() == 2; }, 3s));
  EXPECT_EQ(radio->commands().back(), "ID;");
}

TEST_F(Ser2netE2e, Ser2netStoppedAndStartedAgainIsTakenUpAtTheNextKey) {
  startRunning();
  PeltaProcess& p = *pelta;

  // The server goes: one lost connection, one beep, and no busy loop.
  std::size_t mark = p.output().size();
  server->stop();
  p.waitFor([&] { return beepsSince(p, mark) > 0; }, 3s);
  const double cpu = p.cpuSeconds();
  p.waitFor([] { return false; }, 2s);
  EXPECT_EQ(beepsSince(p, mark), 1) << "one beep for one lost connection";
  EXPECT_LT(p.cpuSeconds() - cpu, 0.1) << "pelta spins with the server gone";

  // A key while it is down: its command cannot go (a beep), the program goes on.
  mark = p.output().size();
  p.send(k::kUp);
  p.waitFor([&] { return beepsSince(p, mark) > 0; }, 3s);
  p.waitFor([] { return false; }, 1s);
  EXPECT_EQ(beepsSince(p, mark), 1) << "one beep for one failed step";
  ASSERT_FALSE(p.exited()) << "a server that is down must not end the program\n" << p.dump();
  p.send(k::kF1);
  ASSERT_TRUE(p.waitFor([&] { return p.text(17, 34, 16) == "HELP INFORMATION"; }, 3s)) << p.dump();

  // Back again on the same port: the next key's command connects, and the panel follows.
  server->start();
  const std::size_t from = radio->commands().size();
  p.send("B");
  ASSERT_TRUE(p.waitFor(
      [&] {
        return loggedAfter(from, {"FN1;", "IF;", "FA;", "FB;"});
      },
      5s))
      << "the link did not come back at the next key; the radio got "
      << ::testing::PrintToString(radio->commands()) << "\n"
      << p.dump() << "\nser2net: " << server->logText();
  EXPECT_TRUE(p.waitFor([&] { return rowSelected(12); }, 5s)) << p.dump();
  const std::size_t next = radio->commands().size();
  const std::string mode = p.text(8, 27, 3);
  const bool lsb = mode == "LSB";
  p.send(lsb ? "\x15" : "\x0c");  // Ctrl-U or Ctrl-L: whichever changes the mode
  EXPECT_TRUE(p.waitFor([&] { return p.text(8, 27, 3) == (lsb ? "USB" : "LSB"); }, 5s)) << p.dump();
  EXPECT_TRUE(loggedAfter(next, {lsb ? "MD2;" : "MD1;"}));
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(terminalNotRestored(p), "");
}

/// A connection to pelta's rigctld server on loopback, read as the answers come.
class ServerConnection {
 public:
  explicit ServerConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("cannot connect to pelta's server");
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  /// Closed without `q`, as a client that is killed.
  ~ServerConnection() { ::close(fd_); }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  /// Sends `line` and returns the first line of its answer ("" when none came within 5 s).
  std::string ask(PeltaProcess& p, const std::string& line) {
    ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    std::string got;
    p.waitFor(
        [&] {
          char buf[256];
          const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
          if (n > 0) got.append(buf, static_cast<std::size_t>(n));
          return n == 0 || got.find('\n') != std::string::npos;
        },
        5s);
    return got.substr(0, got.find('\n'));
  }

 private:
  int fd_ = -1;
};

TEST_F(Ser2netE2e, Ser2netStoppedWhileAClientTransmitsEndsInReceiveOnceBackIfTheClientVanished) {
  const int rigctld = freePort();
  const std::string state = dir.path() + "/state";
  startRunning({"--state", state}, true, "RIGCTLD=" + std::to_string(rigctld) + "\n");
  PeltaProcess& p = *pelta;
  auto tx = [&] {
    std::ifstream in(state);
    const std::string r((std::istreambuf_iterator<char>(in)), {});
    return r.size() == 38 ? r[28] : '?';
  };
  auto holder = std::make_unique<ServerConnection>(rigctld);
  EXPECT_EQ(holder->ask(p, "T 1\n"), "RPRT 0");
  ASSERT_TRUE(p.waitFor([&] { return tx() == '1'; }, 3s));

  // The server goes: known at once, and no client reads what the radio did before.
  server->stop();
  ASSERT_TRUE(
      p.waitFor([&] { return p.text(15, 2, 34) == "Radio port lost: waiting for it on"; }, 3s))
      << p.dump();
  EXPECT_EQ(ServerConnection(rigctld).ask(p, "t\n"), "RPRT -5");
  holder.reset();  // the holder vanishes while the radio is out of reach
  EXPECT_EQ(tx(), '1') << "nothing can reach the radio while ser2net is down";

  // Back: connected again by itself, and RX; right after the question that finds the radio.
  server->start();
  const std::size_t from = radio->commands().size();
  ASSERT_TRUE(p.waitFor([&] { return tx() == '0'; }, 5s))
      << ::testing::PrintToString(radio->commands()) << "\nser2net: " << server->logText();
  const std::vector<std::string> all = radio->commands();
  const std::vector<std::string> after(all.begin() + static_cast<long>(from), all.end());
  ASSERT_GE(after.size(), 2u);
  EXPECT_TRUE(after[0] == "RX;" || after[1] == "RX;")
      << ::testing::PrintToString(all) << ", from entry " << from;
  EXPECT_TRUE(p.waitFor([&] { return ServerConnection(rigctld).ask(p, "t\n") == "0"; }, 5s));
  EXPECT_EQ(quit(), 0);
}

// ---------------------------------------------------------------------------------------------
// Network addresses that cannot be reached at start-up: one line, exit status 1.

/// A loopback listener whose accept queue is full: the next connection attempt gets no answer.
class FullListener {
 public:
  FullListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 0) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Connections nobody accepts, until one is left without an answer.
    for (int i = 0; i < 8; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      clients_.push_back(c);
      if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 200) == 0) break;  // this one hangs: the queue is full
    }
  }
  ~FullListener() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

TEST(Ser2netStartUp, AddressThatCannotBeReachedEndsWithOneLineAndStatusOne) {
  const std::string refused = "127.0.0.1:" + std::to_string(freePort());
  FullListener full;
  struct Case {
    std::string device;
    std::string reason;  // "" for the resolver's own words
  } cases[] = {
      {refused, "Connection refused"},
      {"no-such-host.invalid:4001", ""},
      {full.address(), "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    TempDir dir;
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", c.device);
    PeltaProcess p(dir, o);
    ASSERT_EQ(p.waitExit(15s), 1) << p.dump();
    const std::string line = "pelta: cannot reach " + c.device + ": " + c.reason;
    EXPECT_TRUE(p.screenContains(line)) << p.dump();
    // One line: the message and nothing else of pelta's on the normal screen.
    int lines = 0;
    for (int row = 1; row <= 25; ++row) lines += p.rowText(row).find("pelta:") != std::string::npos;
    EXPECT_EQ(lines, 1) << p.dump();
    EXPECT_EQ(terminalNotRestored(p), "");
  }
}

}  // namespace
}  // namespace e2e
