// `pelta --serve`: the program without its screen, against radiosim, with no terminal at all
// (stdin /dev/null, stdout and stderr on pipes, a session of its own). Clients are Debian's
// rigctl and a plain loopback socket; what the radio got is read from radiosim's command log,
// what it does from its status report file, and what pelta said from its stderr.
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
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "harness.h"
#include "rigctld_client.h"
#include "support/child_process.h"
#include "support/text_pattern.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// pelta --serve in `dir`, with no terminal: its stderr is read as it comes, its stdout kept.
class Server {
 public:
  /// `args` after the program's name; "--serve" unless given.
  explicit Server(const TempDir& dir, std::vector<std::string> args = {"--serve"}) {
    args.insert(args.begin(), "pelta");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2], out[2];
    if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      pelta::testing::dieWithParent(parent);
      ::setsid();  // no controlling terminal
      const int in = ::open("/dev/null", O_RDONLY);
      if (in < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      logs_.applyInChild();
      places_.applyInChild();
      ::execv(PELTA_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    ::close(out[1]);
    err_ = err[0];
    out_ = out[0];
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_);
    ::close(out_);
    EXPECT_EQ(logs_.reports(), "") << "pelta's sanitizer report";
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Everything written on stderr so far.
  const std::string& err() {
    drain();
    return err_text_;
  }
  const std::string& out() {
    drain();
    return out_text_;
  }
  /// The stderr lines so far.
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    std::istringstream in(err());
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  /// Waits until a stderr line holds `text`.
  bool waitForLine(const std::string& text, Millis deadline = Millis(5000)) {
    return waitFor([&] { return err().find(text) != std::string::npos; }, deadline);
  }
  /// Waits until `condition()` holds (true) or the deadline passes (false), woken by pelta's
  /// output and its end; a slice of 10 ms bounds the wait for conditions on files and sockets.
  bool waitFor(const std::function<bool()>& condition, Millis deadline) {
    const auto end = Clock::now() + deadline;
    while (!condition()) {
      const auto now = Clock::now();
      if (now >= end) return false;
      pollfd fds[2] = {{errOpen_ ? err_ : -1, POLLIN, 0}, {outOpen_ ? out_ : -1, POLLIN, 0}};
      const auto left = std::chrono::duration_cast<Millis>(end - now).count() + 1;
      ::poll(fds, 2, static_cast<int>(std::min<long long>(10, left)));
      drain();
    }
    return true;
  }
  void kill(int sig) { ::kill(pid_, sig); }
  /// Waits for the end; the exit status (128 + signal), or -1 at the deadline.
  int waitExit(Millis deadline = Millis(5000)) {
    int st = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, deadline);
    if (!ended) return -1;
    pid_ = -1;
    drain();
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

 private:
  void drain() {
    char buf[4096];
    for (auto [fd, text, open] :
         {std::tuple{err_, &err_text_, &errOpen_}, std::tuple{out_, &out_text_, &outOpen_}}) {
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) text->append(buf, static_cast<std::size_t>(n));
      if (n == 0) *open = false;  // pelta has ended: nothing more to wait for on this pipe
    }
  }
  SanitizerLogs logs_{"pelta"};
  OwnSettingsPlaces places_;
  pid_t pid_ = -1;
  int err_ = -1, out_ = -1;
  bool errOpen_ = true, outOpen_ = true;
  std::string err_text_, out_text_;
};

/// A plain rigctld client on loopback: one line out, one line back.
class Socket {
 public:
  explicit Socket(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!connectLoopback(fd_, port)) throw std::runtime_error("cannot connect to pelta");
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  /// Sends `command` and returns the first line of the answer ("" at the deadline).
  std::string ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return "";
    std::string got;
    const auto end = Clock::now() + 5s;
    while (got.find('\n') == std::string::npos && Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got.substr(0, got.find('\n') + 1);
  }

 private:
  int fd_ = -1;
};

/// rigctl -m 2 with `commands` on its command line; its standard output.
/// `commands` are words apart by blanks.
std::string rigctl(int port, const std::string& commands) {
  std::vector<std::string> argv = {"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port)};
  std::istringstream words(commands);
  for (std::string w; words >> w;) argv.push_back(w);
  const pelta::testing::ProgramRun run = pelta::testing::runProgram(argv, 20s);
  EXPECT_EQ(run.status, 0) << "rigctl " << commands << " printed " << run.out;
  return run.out;
}

class Serve : public ::testing::Test {
 protected:
  /// radiosim (paced, its report in a file, `radioArgs` besides), then pelta --serve with
  /// RIGCTLD on a free port (unless `server` is false), after `host` and a colon when one is
  /// given.
  void start(std::vector<std::string> radioArgs = {}, bool server = true, std::string host = "") {
    port = freePort();
    if (!host.empty()) host += ":";
    radioArgs.insert(radioArgs.end(), {"--pace", "--state", dir.path() + "/state"});
    radio = std::make_unique<RadioSim>(dir, radioArgs);
    dir.write("PELTA.PRM", parameterFile("OH2TST", radio->linkPath()) +
                               (server ? "RIGCTLD=" + host + std::to_string(port) + "\n" : ""));
    pelta = std::make_unique<Server>(dir);
  }
  /// Starts and waits until the radio has been identified and a client is answered.
  void startServing(std::vector<std::string> radioArgs = {}) {
    start(std::move(radioArgs));
    ASSERT_TRUE(pelta->waitForLine("pelta: radio identified: TS-440S")) << pelta->err();
    // The first pass is over once a client reads the frequency rather than an error.
    Socket probe(port);
    ASSERT_TRUE(pelta->waitFor([&] { return !probe.ask("f").starts_with("RPRT"); }, 5s));
  }
  Report report() const { return reportIn(dir.path() + "/state"); }
  /// The TX field of a whole report.
  bool reportSays(char tx) const {
    const Report r = report();
    return r.whole() && r.transmitting() == tx;
  }
  /// Every stderr line is "pelta: " and printable text.
  void expectCleanLog() {
    for (const std::string& l : pelta->lines()) {
      EXPECT_TRUE(l.starts_with("pelta: ")) << l;
      EXPECT_TRUE(std::none_of(l.begin(), l.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
      })) << l;
    }
    EXPECT_EQ(pelta->out(), "") << "nothing on stdout";
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<Server> pelta;
  int port = 0;
};

TEST_F(Serve, RigctlReadsAndSetsAndPollingAQuietRadioPutsNothingOnTheLine) {
  startServing();
  EXPECT_EQ(rigctl(port, "f"), std::to_string(std::stoll(report().frequency())) + "\n");
  EXPECT_EQ(rigctl(port, "F 14074000 M USB 2400"), "");
  EXPECT_EQ(report().frequency(), "00014074000");
  EXPECT_EQ(report().mode(), '2');
  EXPECT_TRUE(rigctl(port, "f m").starts_with("14074000\nUSB\n"));

  // One client polling as WSJT-X does, for two seconds: answered from the pushed status.
  ASSERT_TRUE(pelta->waitFor([&] { return pelta->lines().back().ends_with("(0 clients)"); }, 5s));
  Socket client(port);
  ASSERT_TRUE(pelta->waitFor(
      [&] {
        const std::string last = pelta->lines().back();
        return last.starts_with("pelta: client connected: 127.0.0.1:") &&
               last.ends_with(" (1 client)");
      },
      5s));
  // The sets are answered on their own reports; the status pass they bring comes after. The
  // polls begin once the line has been still for a second.
  std::size_t seen = radio->commands().size();
  auto stillSince = Clock::now();
  ASSERT_TRUE(pelta->waitFor(
      [&] {
        if (const std::size_t n = radio->commands().size(); n != seen) {
          seen = n;
          stillSince = Clock::now();
        }
        return Clock::now() - stillSince >= 1s;
      },
      10s));
  const std::size_t sent = radio->commands().size();
  const std::size_t logged = pelta->lines().size();
  // Paced as WSJT-X polls: between two polls, a tenth of a second's watch for a command reaching
  // the radio.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(client.ask("f"), "14074000\n");
    EXPECT_EQ(client.ask("t"), "0\n");
    pelta->waitFor([&] { return radio->commands().size() != sent; }, 100ms);
  }
  EXPECT_EQ(radio->commands().size(), sent) << "the polls went to the radio: " << [&] {
    std::string s;
    for (const auto& c : radio->commands()) s += c + " ";
    return s;
  }();
  EXPECT_EQ(pelta->lines().size(), logged) << "the polls were logged:\n" << pelta->err();

  const std::vector<std::string> lines = pelta->lines();
  ASSERT_GE(lines.size(), 3u) << pelta->err();
  EXPECT_TRUE(lines[0].starts_with("pelta: started")) << lines[0];
  EXPECT_TRUE(pelta::testing::containsPattern(pelta->err(),
                                              "pelta: client gone: 127.0.0.1:# (0 clients)\n"))
      << pelta->err();
  expectCleanLog();
  pelta->kill(SIGTERM);
  EXPECT_EQ(pelta->waitExit(), 0);
  EXPECT_EQ(pelta->lines().back(), "pelta: stopping");
}

TEST_F(Serve, AHostNameIsListenedOnAtTheAddressesItNames) {
  start({}, true, "localhost");
  ASSERT_TRUE(pelta->waitForLine("pelta: radio identified: TS-440S")) << pelta->err();
  EXPECT_TRUE(
      pelta->waitForLine("pelta: serving rigctld clients on 127.0.0.1:" + std::to_string(port)))
      << pelta->err();
  Socket client(port);
  EXPECT_TRUE(pelta->waitFor([&] { return !client.ask("f").starts_with("RPRT"); }, 5s));
}

TEST_F(Serve, APowerCycleIsLoggedAndRecoveredFrom) {
  // Off 2 s after radiosim starts, on again at 15 s; how soon the absence is seen is a figure of
  // bench/power.py.
  startServing({"--power-cycle", "2000:15000"});
  ASSERT_TRUE(pelta->waitForLine("pelta: radio not answering", 15s)) << pelta->err();
  EXPECT_EQ(Socket(port).ask("f"), "RPRT -5\n") << "no stale frequency while the radio is away";
  ASSERT_TRUE(pelta->waitForLine("pelta: radio back", 15s)) << pelta->err();
  EXPECT_EQ(rigctl(port, "f"), std::to_string(std::stoll(report().frequency())) + "\n");
  EXPECT_EQ(rigctl(port, "F 7040000"), "");
  EXPECT_EQ(report().frequency(), "00007040000");
  // Each change logged once, not once per probe.
  const std::string& err = pelta->err();
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("radio not answering"), 1u) << err;
  EXPECT_EQ(count("radio back"), 1u) << err;
  expectCleanLog();
}

TEST_F(Serve, ARadioSilentFromTheStartIsLoggedOnce) {
  start({"--silent"});
  ASSERT_TRUE(pelta->waitForLine("pelta: radio not answering", 12s)) << pelta->err();
  EXPECT_EQ(Socket(port).ask("f"), "RPRT -5\n");
  pelta->kill(SIGTERM);
  EXPECT_EQ(pelta->waitExit(), 0);
  const std::string& err = pelta->err();
  EXPECT_EQ(err.find("radio not answering"), err.rfind("radio not answering")) << err;
  EXPECT_EQ(err.find("radio identified"), std::string::npos) << err;
  expectCleanLog();
}

TEST_F(Serve, ATerminationSignalWhileAClientTransmitsEndsWithZeroAfterReceive) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    startServing();
    Socket client(port);
    EXPECT_EQ(client.ask("T 1"), "RPRT 0\n");
    ASSERT_TRUE(reportSays('1'));
    const std::size_t before = radio->commands().size();
    pelta->kill(sig);
    EXPECT_EQ(pelta->waitExit(), 0);
    // After the signal: the receive command and the status query that confirms it, behind at
    // most the status pass's queries (a write's exchange ends at its report, so the pass's
    // queries may be on their way as the client hears RPRT 0).
    const std::vector<std::string> c = radio->commands();
    const std::vector<std::string> after(c.begin() + static_cast<std::ptrdiff_t>(before), c.end());
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(after.end() - 2, after.end()),
              (std::vector<std::string>{"RX;", "IF;"}));
    for (auto it = after.begin(); it != after.end() - 2; ++it) {
      EXPECT_TRUE(*it == "FA;" || *it == "FB;" || it->starts_with("MR")) << *it;
    }
    EXPECT_TRUE(reportSays('0')) << report().text;
    EXPECT_EQ(pelta->lines().back(), "pelta: stopping");
    pelta.reset();
    radio->stop();
    radio.reset();
  }
}

TEST_F(Serve, WithoutARigctldLineItSaysSoInOneLineAndExits78) {
  start({}, false);
  EXPECT_EQ(pelta->waitExit(), 78);
  const std::vector<std::string> lines = pelta->lines();
  ASSERT_EQ(lines.size(), 2u) << pelta->err();
  EXPECT_TRUE(lines[0].starts_with("pelta: started")) << lines[0];
  EXPECT_EQ(lines[1], "pelta: --serve needs a RIGCTLD line in ./PELTA.PRM or -t PORT");
  EXPECT_TRUE(radio->commands().empty()) << "the port was used";
}

/// The index of the first stderr line holding `text`, or -1.
int lineHolding(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(Serve, RigctldsOptionsAloneServeTheRadioAndTheLogSaysWhatItDoes) {
  radio = std::make_unique<RadioSim>(
      dir, std::vector<std::string>{"--pace", "--state", dir.path() + "/state"});
  port = freePort();
  // No PELTA.PRM anywhere: the options say all; -v logs each command.
  pelta = std::make_unique<Server>(
      dir, std::vector<std::string>{"--serve", "-r", radio->linkPath(), "-t", std::to_string(port),
                                    "-s", "4800", "-v"});
  ASSERT_TRUE(pelta->waitForLine("pelta: radio identified: TS-440S")) << pelta->err();
  {
    Socket probe(port);  // the first pass is over once a read is answered
    ASSERT_TRUE(pelta->waitFor([&] { return !probe.ask("f").starts_with("RPRT"); }, 5s));
  }
  EXPECT_EQ(rigctl(port, "f"), std::to_string(std::stoll(report().frequency())) + "\n");
  ASSERT_TRUE(pelta->waitFor([&] { return pelta->lines().back().ends_with(" (0 clients)"); }, 5s))
      << pelta->err();
  pelta->kill(SIGTERM);
  EXPECT_EQ(pelta->waitExit(), 0);

  const std::vector<std::string> lines = pelta->lines();
  const std::string p = std::to_string(port);
  // In this order: the start, where the settings came from, the port and its speed, the
  // model, every address listened on; at the end the reason, then "stopping".
  const int started = lineHolding(lines, "pelta: started (pelta ");
  const int settings =
      lineHolding(lines, "pelta: settings from the command line (-r, -t), no PELTA.PRM");
  const int line = lineHolding(lines, "pelta: radio on " + radio->linkPath() + " at 4800 baud");
  const int serving = lineHolding(lines, "pelta: serving rigctld clients on 127.0.0.1:" + p +
                                             ", [::1]:" + p + " (at most 64 at once)");
  const int identified = lineHolding(lines, "pelta: radio identified: TS-440S");
  EXPECT_EQ(started, 0) << pelta->err();
  EXPECT_EQ(settings, 1) << pelta->err();
  EXPECT_EQ(line, 2) << pelta->err();
  EXPECT_GT(serving, line) << pelta->err();
  EXPECT_GT(identified, line) << pelta->err();
  // Each client (the probe, rigctl) with its address as it comes and goes, and a command with
  // its answer.
  const auto clientLine = [](const std::string& l) {
    using pelta::testing::matchesPattern;
    return matchesPattern(l, "pelta: client connected: 127.0.0.1:# (# client*)") ||
           matchesPattern(l, "pelta: client gone: 127.0.0.1:# (# client*)");
  };
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), clientLine), 4) << pelta->err();
  EXPECT_TRUE(pelta::testing::containsPattern(
      pelta->err(), "pelta: 127.0.0.1:# asked f and got " +
                        std::to_string(std::stoll(report().frequency())) + "\n"))
      << pelta->err();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "pelta: asked to stop (SIGTERM)");
  EXPECT_EQ(lines.back(), "pelta: stopping");
  expectCleanLog();
}

TEST_F(Serve, AnOptionWinsOverTheFileAndAModelMismatchIsSaidOnce) {
  radio = std::make_unique<RadioSim>(dir, std::vector<std::string>{"--pace"});
  port = freePort();
  const int filePort = freePort();
  ASSERT_NE(filePort, port);
  dir.write("PELTA.PRM", "COM=/dev/pelta-no-such-port\r\nRIGCTLD=" + std::to_string(filePort) +
                             "\r\nCLIENTS=READ\r\n");
  pelta = std::make_unique<Server>(
      dir, std::vector<std::string>{"--serve", "--rig-file=" + radio->linkPath(), "--port",
                                    std::to_string(port), "-m", "2011"});
  ASSERT_TRUE(pelta->waitForLine("pelta: radio identified: TS-440S")) << pelta->err();
  Socket client(port);
  EXPECT_TRUE(pelta->waitFor([&] { return !client.ask("f").starts_with("RPRT -5"); }, 5s));
  // The file's other keys still hold: its clients may only read.
  EXPECT_EQ(client.ask("F 7040000"), "RPRT -22\n");
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_FALSE(connectLoopback(other, filePort)) << "the file's port was listened on";
  ::close(other);
  const std::string& err = pelta->err();
  EXPECT_NE(err.find("pelta: settings from ./PELTA.PRM and --rig-file, --port\n"),
            std::string::npos)
      << err;
  const std::string mismatch = "pelta: -m 2011 is the TS-940S; the radio says it is the TS-440S\n";
  EXPECT_NE(err.find(mismatch), std::string::npos) << err;
  EXPECT_EQ(err.find(mismatch), err.rfind(mismatch)) << err;
}

TEST_F(Serve, ArgumentsItDoesNotTakeAreRefusedInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--serve", "-r", "/dev/ttyUSB0", "-s", "9600"},
       "pelta: -s 9600: this family speaks 4800 baud only"},
      {{"--serve", "-P", "RTS", "-r", "/dev/ttyUSB0", "--set-conf=stop_bits=2"},
       "pelta: rigctld's -P, --set-conf are not taken by pelta (try --help)"},
      {{"--serve", "--bogus"}, "pelta: unknown argument '--bogus' (try --help)"},
      {{"--serve", "-m", "2014"},
       "pelta: -m 2014: not a Hamlib model number of this family (pelta -l lists them)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Server refused(dir, c.args);
    EXPECT_EQ(refused.waitExit(), 2);
    EXPECT_EQ(refused.err(), std::string(c.line) + "\n");
    EXPECT_EQ(refused.out(), "");
  }
  Server list(dir, {"-l"});
  EXPECT_EQ(list.waitExit(), 0);
  EXPECT_EQ(list.out(),
            "Hamlib  model\n  2002  TS-440S\n  2006  TS-711\n  2008  TS-811\n  2011  TS-940S\n"
            "  2025  TS-140S\n");
  EXPECT_EQ(list.err(), "");
}

TEST_F(Serve, SettingsThatCannotBeUsedEndWithStatus78AndTouchNothing) {
  radio = std::make_unique<RadioSim>(dir);
  const std::string com = "COM=" + radio->linkPath() + "\r\n";
  struct Case {
    std::optional<std::string> file;  // nullopt: none at all
    std::vector<std::string> args;
    const char* last;  // the last line on stderr
  } cases[] = {
      {com + "RIGCTLD=4532\r\nTXLIMIT=abc\r\n",
       {"--serve"},
       "pelta: TXLIMIT=abc in PELTA.PRM: takes a number of seconds from 0 (no limit) to 86400"},
      {com + "RIGCTLD=4532\r\nCLIENTS=tune\r\n",
       {"--serve"},
       "pelta: CLIENTS=tune in PELTA.PRM: takes ALL, TUNE or READ"},
      {com + "RIGCTLD=4532\r\nCOLORA=nan\r\n",
       {"--serve"},
       "pelta: COLORA=nan in PELTA.PRM: takes a colour number from 0 to 31"},
      {com + "RIGCTLD=0\r\n",
       {"--serve"},
       "pelta: RIGCTLD=0 in PELTA.PRM: takes PORT or HOST:PORT, the port from 1 to 65535"},
      {com, {"--serve"}, "pelta: --serve needs a RIGCTLD line in ./PELTA.PRM or -t PORT"},
      {std::nullopt, {"--serve"}, nullptr},
      {std::nullopt,
       {"--serve", "--config", "/etc/pelta-none/PELTA.PRM"},
       "pelta: cannot open /etc/pelta-none/PELTA.PRM: No such file or directory"},
      {std::nullopt, {"--serve", "--config", "/"}, "pelta: cannot read /: Is a directory"},
      // The screen program's memory job reads its settings the same way.
      {com + "TXLIMIT=-1\r\n", {"--save-memories", "m.csv"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)") + " " + c.args.back());
    ::unlink((dir.path() + "/PELTA.PRM").c_str());
    if (c.file) dir.write("PELTA.PRM", *c.file);
    Server failed(dir, c.args);
    EXPECT_EQ(failed.waitExit(), 78) << failed.err();
    const std::vector<std::string> lines = failed.lines();
    ASSERT_FALSE(lines.empty());
    if (c.last) {
      EXPECT_EQ(lines.back(), c.last);
    } else {
      EXPECT_NE(failed.err().find("PELTA.PRM"), std::string::npos) << failed.err();
    }
  }
  EXPECT_TRUE(radio->commands().empty()) << "the port was used";
}

TEST_F(Serve, APortTakenEndsTheServiceWithTheReasonBeforeStopping) {
  radio = std::make_unique<RadioSim>(dir);
  port = freePort();
  const LoopbackListener holder(port);
  ASSERT_EQ(holder.error, 0) << std::strerror(holder.error);
  pelta = std::make_unique<Server>(dir, std::vector<std::string>{"--serve", "-r", radio->linkPath(),
                                                                 "-t", std::to_string(port)});
  // Not a settings problem: the service is started again later, when the port may be free.
  EXPECT_EQ(pelta->waitExit(), 1);
  const std::vector<std::string> lines = pelta->lines();
  ASSERT_GE(lines.size(), 2u) << pelta->err();
  EXPECT_EQ(lines[lines.size() - 2],
            "pelta: cannot listen on RIGCTLD=" + std::to_string(port) + ": Address already in use");
  EXPECT_EQ(lines.back(), "pelta: stopping");
}

}  // namespace
}  // namespace e2e
