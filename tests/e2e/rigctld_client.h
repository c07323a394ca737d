// The pieces of the suites that use pelta's rigctld server: a free loopback port, radiosim's
// status report, a client process on pipes, a fixture that starts radiosim and pelta with
// RIGCTLD= set, and Hamlib's client (rigctl -m 2) asked one command at a time.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "support/child_process.h"

namespace e2e {

// Colours A, B, C, D, E, I, each its own, so that "shown in force" (colour A) is unambiguous.
inline const std::vector<int> kColours = {15, 7, 8, 12, 14, 10};

/// A loopback TCP port nobody listens on at the moment.
inline int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

/// Listens on 127.0.0.1:`port` for as long as it lives (another program in the way of the
/// program under test); `error` is 0 when it listens, else why it could not.
class LoopbackListener {
 public:
  explicit LoopbackListener(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 4) != 0) {
      error = errno;
    }
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int error = 0;

 private:
  int fd_;
};

/// `fd` (a TCP socket) connected to `port` on 127.0.0.1; false when nobody takes it.
inline bool connectLoopback(int fd, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

/// The fields of radiosim's status report ("IF" + 11 digits of frequency, 5 blanks, the RIT/XIT
/// offset, RIT, XIT, a blank, the memory channel, TX, mode, function, scan, split, ...).
struct Report {
  std::string text;
  std::string frequency() const { return text.substr(2, 11); }
  int offset() const { return std::stoi(text.substr(18, 5)); }
  std::string channel() const { return text.substr(26, 2); }
  char transmitting() const { return text[28]; }
  char mode() const { return text[29]; }
  char function() const { return text[30]; }
  char split() const { return text[32]; }
  /// True when the report is whole: radiosim rewrites its file as the radio changes, so a file
  /// read half-written is no report.
  bool whole() const { return text.size() == 38 && text.back() == ';'; }
};

/// The report radiosim keeps in `path` (its --state file).
inline Report reportIn(const std::string& path) {
  std::ifstream in(path);
  return Report{std::string((std::istreambuf_iterator<char>(in)), {})};
}

/// A client process with its stdin and stdout on pipes; stderr goes to /dev/null.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      pelta::testing::dieWithParent(parent);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    closeInput();
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write(const std::string& text) {
    if (in_ >= 0 && ::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("write to the client failed");
    }
  }
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  /// Kills the process (as a crash would end it) and reaps it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  /// Reads what is there; false once the output has ended.
  bool read(std::string& into) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
  }
  /// Waits (pumping the terminal) for the process to end; its exit status, or -1.
  int wait(PeltaProcess& p, std::string& output, Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      const bool open = read(output);
      int st = 0;
      if (!open && ::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      p.pump(Millis(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

class Rigctld : public ::testing::Test {
 protected:
  /// radiosim (paced at 4800 baud unless `paced` is false, its report kept in a file) and pelta
  /// serving rigctld on a free port; returns once the first status pass is over (the memory
  /// channel, read last, is shown) and the panel shows the server line with no clients.
  /// `settings`: more lines for the parameter file ("CLIENTS=TUNE\n").
  void start(std::vector<std::string> radioArgs = {}, bool paced = true,
             const std::string& settings = "", const std::string& lineMore = "") {
    port = freePort();
    if (paced) radioArgs.push_back("--pace");
    radioArgs.insert(radioArgs.end(), {"--state", dir.path() + "/state"});
    radio = std::make_unique<RadioSim>(dir, radioArgs);
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", radio->linkPath(), kColours) +
                      "RIGCTLD=" + std::to_string(port) + "\n" + settings;
    pelta = std::make_unique<PeltaProcess>(dir, o);
    ASSERT_TRUE(pelta->waitFor(
        [&] { return pelta->text(13, 3, 6) == "MEMORY" && serverShows(0, lineMore); },
        Millis(15000)))
        << pelta->dump();
  }

  /// Row 10 reads "rigctld 127.0.0.1:PORT · N clients".
  /// `more`: what follows it (" · TX by ...", " · CLIENTS=TUNE").
  bool serverShows(int clients, const std::string& more = "") const {
    const std::string want = "rigctld 127.0.0.1:" + std::to_string(port) + " \u00b7 " +
                             std::to_string(clients) + (clients == 1 ? " client" : " clients") +
                             more;
    // Each dot is two bytes in UTF-8 and one cell on the screen.
    std::size_t cells = want.size();
    for (std::size_t at = want.find("\u00b7"); at != std::string::npos;
         at = want.find("\u00b7", at + 1))
      --cells;
    return pelta->text(10, 3, static_cast<int>(cells) + 1) == want + " ";
  }

  Report report() const {
    std::ifstream in(dir.path() + "/state");
    return Report{std::string((std::istreambuf_iterator<char>(in)), {})};
  }

  bool inForce(int row, int col) const { return pelta->fg(row, col) == ansiIndexOf(kColours[0]); }

  std::vector<std::string> rigctlArgs() const {
    return {"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port)};
  }

  /// One rigctl run with `commands` on its command line; its standard output.
  std::string rigctlOnce(const std::vector<std::string>& commands) {
    std::vector<std::string> argv = rigctlArgs();
    argv.insert(argv.end(), commands.begin(), commands.end());
    Child c(argv);
    c.closeInput();
    std::string out;
    EXPECT_EQ(c.wait(*pelta, out, Millis(10000)), 0)
        << "rigctl did not end well; it wrote: " << out;
    return out;
  }

  /// Proof that the program still works: a key changes the radio and the panel follows, and a
  /// fresh rigctl reads the frequency the radio has.
  /// rigctl's answer to `f` for the frequency the radio has now.
  std::string frequencyAnswer() const {
    return std::to_string(std::stoll(report().frequency())) + "\n";
  }

  void expectStillWorking() {
    const std::string before = pelta->text(7, 27, 9);
    pelta->send(keys::kUp);
    EXPECT_TRUE(pelta->waitFor(
        [&] { return pelta->text(7, 27, 9) != before && pelta->text(7, 27, 9)[0] != ' '; },
        Millis(3000)))
        << "the panel did not follow the Up key:\n"
        << pelta->dump();
    EXPECT_TRUE(pelta->waitFor([&] { return serverShows(0); }, Millis(3000))) << pelta->dump();
    EXPECT_EQ(rigctlOnce({"f"}), frequencyAnswer());
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<PeltaProcess> pelta;
  int port = 0;
};

/// rigctl reading its commands from stdin, one command at a time: after each, a marker read
/// ("u XIT", which no row uses) shows where its answer ends.
class Client {
 public:
  Client(std::vector<std::string> argv, PeltaProcess& p)
      : pelta_(p), child_(wrap(std::move(argv))) {}

  /// What rigctl printed for `command` (its echo taken off), or std::nullopt at the deadline.
  std::optional<std::string> ask(const std::string& command) {
    child_.write(command + "\n" + kMarker + "\n");
    const std::string echo = "\n" + command + " ";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      child_.read(pending_);
      // The marker's answer ends in "\nu XIT 0\n" or "\nu XIT 1\n".
      const std::size_t at = pending_.rfind("\n" + kMarker + " ");
      if (pending_.rfind(echo, 0) == 0 && at != std::string::npos && at >= echo.size() &&
          pending_.size() == at + kMarker.size() + 4 && pending_.back() == '\n') {
        std::string answer = pending_.substr(echo.size(), at - echo.size());
        pending_.clear();
        return answer;
      }
      pelta_.pump(Millis(5));
    }
    return std::nullopt;
  }
  const std::string& pending() const { return pending_; }

 private:
  // Line-buffered output, so that each answer comes when it is printed.
  static std::vector<std::string> wrap(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"stdbuf", "-oL"});
    argv.push_back("-");
    return argv;
  }
  inline static const std::string kMarker = "u XIT";
  PeltaProcess& pelta_;
  Child child_;
  std::string pending_;
};

}  // namespace e2e
