// The transmitter is never left keyed by pelta itself: leaving the program while the radio
// transmits (ESC ESC, SIGTERM, SIGHUP) puts it back to receive before the port closes, and a
// transmission longer than TXLIMIT is ended, with a countdown on the message line. What the
// radio got is read from radiosim's command log, what it does from its status report file.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "rigctld_client.h"
#include "support/child_process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

/// Waits until `condition` holds (true) or `deadline` has passed (false), pumping `p`'s
/// terminal meanwhile when there is one.
bool waitUntil(const std::function<bool()>& condition, Millis deadline, PeltaProcess* p) {
  if (p) return p->waitFor(condition, deadline);
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ::poll(nullptr, 0, 10);
  }
  return true;
}

/// `line` to pelta's server on a connection of its own; the first line of its answer ("" when
/// none came within 5 s).
std::string askOnce(PeltaProcess* p, int port, const std::string& line) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string got;
  if (connectLoopback(fd, port)) {
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    waitUntil(
        [&] {
          char buf[256];
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n > 0) got.append(buf, static_cast<std::size_t>(n));
          return n == 0 || got.find('\n') != std::string::npos;
        },
        5s, p);
  }
  ::close(fd);
  return got.substr(0, got.find('\n'));
}

class TransmitSafety : public ::testing::Test {
 protected:
  /// radiosim, paced at 4800 baud, its report kept in a file; pelta serving rigctld on a free
  /// port with `extra` lines in its parameter file; returns once the first pass is shown.
  void start(const std::string& extra = "", const std::vector<std::string>& radioArgs = {}) {
    startRadio(radioArgs);
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", radio->linkPath(), kColours) +
                      "RIGCTLD=" + std::to_string(port) + "\n" + extra;
    pelta = std::make_unique<PeltaProcess>(dir, o);
    ASSERT_TRUE(pelta->waitFor([&] { return pelta->text(13, 3, 6) == "MEMORY"; }, 5s))
        << pelta->dump();
  }

  /// radiosim with `radioArgs` too, and a free port for pelta's server.
  void startRadio(const std::vector<std::string>& radioArgs = {}) {
    port = freePort();
    std::vector<std::string> args{"--pace", "--state", dir.path() + "/state"};
    args.insert(args.end(), radioArgs.begin(), radioArgs.end());
    radio = std::make_unique<RadioSim>(dir, args);
  }
  /// A parameter file for `pelta --serve` on the radio, with `extra` lines; its path.
  std::string serviceConfig(const std::string& extra) const {
    dir.write("service.prm", parameterFile("OH2TST", radio->linkPath(), kColours) +
                                 "RIGCTLD=" + std::to_string(port) + "\n" + extra);
    return dir.path() + "/service.prm";
  }
  /// `pelta --serve --config config`, no terminal, its stderr added to serviceLog().
  std::unique_ptr<Child> startService(const std::string& config) const {
    return std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "exec \"$0\" --serve --config \"$1\" 2>>\"$2\"",
                                 PELTA_BINARY, config, dir.path() + "/serve.log"});
  }
  std::string serviceLog() const {
    std::ifstream in(dir.path() + "/serve.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  static bool until(const std::function<bool()>& condition, Millis deadline) {
    return waitUntil(condition, deadline, nullptr);
  }

  /// Ends pelta (as the harness does) and radiosim, for the next case.
  void stopBoth() {
    pelta.reset();
    radio->stop();
    radio.reset();
  }

  Report report() const { return reportIn(dir.path() + "/state"); }
  /// The TX field of a whole report.
  bool reportSays(char tx) const {
    const Report r = report();
    return r.whole() && r.transmitting() == tx;
  }
  bool transmitting() const { return reportSays('1'); }
  bool receiving() const { return reportSays('0'); }

  /// Keys the radio with F10 and waits until it transmits.
  void keyWithF10() {
    pelta->send(keys::kF10);
    ASSERT_TRUE(pelta->waitFor([&] { return transmitting(); }, 3s)) << pelta->dump();
  }

  /// The commands the radio got after its last "TX;".
  std::vector<std::string> sinceKeyed() const {
    const std::vector<std::string> c = radio->commands();
    std::size_t at = c.size();
    for (std::size_t i = 0; i < c.size(); ++i)
      if (c[i] == "TX;") at = i + 1;
    return {c.begin() + static_cast<std::ptrdiff_t>(std::min(at, c.size())), c.end()};
  }

  /// Seconds from the radio's last "TX;" to the "RX;" after it, by radiosim's log; nothing
  /// when no "RX;" came after it.
  std::optional<double> keyedToReceive() const {
    const std::vector<LoggedCommand> log = radio->log();
    std::size_t keyed = log.size();
    for (std::size_t i = 0; i < log.size(); ++i)
      if (log[i].command == "TX;") keyed = i;
    for (std::size_t i = keyed; i < log.size(); ++i)
      if (log[i].command == "RX;") return std::stod(log[i].stamp) - std::stod(log[keyed].stamp);
    return std::nullopt;
  }

  /// One rigctl run with `commands` on its command line; its standard output.
  std::string rigctl(const std::vector<std::string>& commands) const {
    std::vector<std::string> argv = {"rigctl", "-m", "2", "-r",
                                     "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), commands.begin(), commands.end());
    Child c(argv);
    c.closeInput();
    std::string out;
    EXPECT_EQ(c.wait(*pelta, out, Millis(10000)), 0) << out;
    return out;
  }

  bool messageShows(const std::string& text) const {
    return pelta->text(15, 2, static_cast<int>(text.size())) == text;
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<PeltaProcess> pelta;
  int port = 0;
};

TEST_F(TransmitSafety, LeavingWhileTransmittingPutsTheRadioBackToReceiveFirst) {
  struct Case {
    const char* name;
    bool keyed;                     ///< F10 before leaving
    int signal;                     ///< sent to end it; 0: ESC ESC
    std::vector<std::string> sent;  ///< what the radio got after the TX; at the end
  };
  const Case cases[] = {
      {"ESC ESC while transmitting", true, 0, {"RX;", "IF;"}},
      {"SIGTERM while transmitting", true, SIGTERM, {"RX;", "IF;"}},
      {"SIGHUP while transmitting", true, SIGHUP, {"RX;", "IF;"}},
      // Receiving, the end sends nothing, as it always did.
      {"ESC ESC while receiving", false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    if (c.keyed) {
      keyWithF10();
      // The pass the key's report brings is over before the end, so what follows is the end's:
      // the key's status query has been answered, and that report (nothing else changed) asks
      // for nothing more and lights TRANSMIT.
      ASSERT_TRUE(pelta->waitFor(
          [&] {
            const std::vector<std::string> s = sinceKeyed();
            return s == std::vector<std::string>{"IF;"} &&
                   pelta->fg(6, 36) == ansiIndexOf(kColours[0]);
          },
          3s))
          << ::testing::PrintToString(sinceKeyed()) << pelta->dump();
    }
    const std::size_t before = radio->commands().size();
    int status;
    if (c.signal != 0) {
      pelta->kill(c.signal);
      status = pelta->waitExit(Millis(5000));
      EXPECT_EQ(status, 128 + c.signal);
    } else {
      status = leaveWithEscEsc(*pelta);
      EXPECT_EQ(status, 0) << pelta->dump();
      EXPECT_NE(pelta->output().find("Normal Termination - 73 de TALVO SK"), std::string::npos);
    }
    const std::vector<std::string> all = radio->commands();
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        c.sent);
    EXPECT_TRUE(receiving()) << report().text;
    EXPECT_EQ(terminalNotRestored(*pelta), "");
    stopBoth();
  }
}

TEST_F(TransmitSafety, ATransmissionLongerThanTheLimitEndsWithTheMessage) {
  // Whoever keyed it: the operator's F10 or a client's T 1.
  for (const bool byClient : {false, true}) {
    SCOPED_TRACE(byClient ? "keyed by a client" : "keyed by F10");
    start("TXLIMIT=4\n");
    if (byClient) {
      EXPECT_EQ(rigctl({"T", "1"}), "");
      ASSERT_TRUE(pelta->waitFor([&] { return transmitting(); }, 3s));
    } else {
      keyWithF10();
    }
    // The countdown, in colour D, in its last 30 s: here from the start.
    ASSERT_TRUE(pelta->waitFor([&] { return messageShows("Transmit limit in "); }, 2s))
        << pelta->dump();
    EXPECT_EQ(pelta->fg(15, 2), ansiIndexOf(kColours[3]));
    EXPECT_TRUE(pelta->waitFor([&] { return messageShows("Transmit limit in 2 s"); }, 3s))
        << pelta->dump();
    // Ended by the limit: the bound is generous, for a loaded machine, and well short of a
    // transmission that is never ended.
    ASSERT_TRUE(pelta->waitFor([&] { return receiving(); }, 15s)) << pelta->dump();
    // Not before the limit, as the radio saw it: from its "TX;" to the "RX;" after it.
    const std::optional<double> lasted = keyedToReceive();
    ASSERT_TRUE(lasted.has_value()) << testing::PrintToString(radio->commands());
    EXPECT_GE(*lasted, 4.0 - 0.1);
    EXPECT_TRUE(
        pelta->waitFor([&] { return messageShows("Transmit limit reached: back to receive"); }, 2s))
        << pelta->dump();
    EXPECT_EQ(pelta->fg(15, 2), ansiIndexOf(kColours[3]));
    const std::vector<std::string> after = sinceKeyed();
    EXPECT_NE(std::find(after.begin(), after.end(), "RX;"), after.end())
        << testing::PrintToString(after);
    EXPECT_EQ(rigctl({"t"}), "0\n");
    EXPECT_EQ(leaveWithEscEsc(*pelta), 0);
    stopBoth();
  }
}

const std::string kSinceBefore = "Transmitting since before pelta started: receive in ";

TEST_F(TransmitSafety, ARadioTransmittingAtTheStartHasTheLimitsLastSeconds) {
  for (const bool takenOver : {false, true}) {
    SCOPED_TRACE(takenOver ? "a client's T 1 takes it over" : "nobody takes it over");
    // The limit shorter than the last 30 s: all of it is left.
    start("TXLIMIT=8\n", {"--transmitting"});
    EXPECT_TRUE(pelta->waitFor([&] { return messageShows(kSinceBefore); }, 3s)) << pelta->dump();
    EXPECT_EQ(pelta->fg(15, 2), ansiIndexOf(kColours[3]));
    if (takenOver) {
      EXPECT_EQ(rigctl({"T", "1"}), "");
      // Its own now: the whole limit from its TX;, counted down as any other.
      EXPECT_TRUE(pelta->waitFor([&] { return messageShows("Transmit limit in "); }, 3s))
          << pelta->dump();
      ASSERT_TRUE(pelta->waitFor([&] { return receiving(); }, 20s)) << pelta->dump();
      const std::optional<double> lasted = keyedToReceive();
      ASSERT_TRUE(lasted.has_value()) << testing::PrintToString(radio->commands());
      EXPECT_GE(*lasted, 8.0 - 0.1);
    } else {
      ASSERT_TRUE(pelta->waitFor([&] { return receiving(); }, 20s)) << pelta->dump();
      const std::vector<std::string> sent = radio->commands();
      EXPECT_EQ(std::count(sent.begin(), sent.end(), "TX;"), 0);
      EXPECT_NE(std::find(sent.begin(), sent.end(), "RX;"), sent.end());
      EXPECT_TRUE(pelta->waitFor(
          [&] { return messageShows("Transmit limit reached: back to receive"); }, 2s))
          << pelta->dump();
    }
    EXPECT_EQ(leaveWithEscEsc(*pelta), 0);
    stopBoth();
  }
}

TEST_F(TransmitSafety, ALostPortAnswersClientsRprtAndEndsAVanishedHoldersTransmissionWhenBack) {
  struct Case {
    const char* name;
    std::vector<std::string> radioArgs;
    bool comesBack;
    bool holderKilled;    ///< the client that keyed it is killed while the port is out
    bool keyedMeanwhile;  ///< no client keys it; the radio's own PTT does, while out of reach
  };
  const Case cases[] = {
      {"re-plugged, its holder killed meanwhile", {"--replug", "5000:8000"}, true, true, false},
      {"re-plugged, its holder still there", {"--replug", "5000:8000"}, true, false, false},
      {"re-plugged, keyed at the radio meanwhile",
       {"--replug", "5000:8000", "--ptt-at", "6500"},
       true,
       false,
       true},
      {"hung up for good", {"--hangup-after", "5000"}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start("", c.radioArgs);
    Child holder({"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port), "-"});
    if (!c.keyedMeanwhile) {
      holder.write("T 1\n");
      ASSERT_TRUE(pelta->waitFor([&] { return transmitting(); }, 4s)) << pelta->dump();
    }
    // The port goes: the screen says so at once, and clients read nothing stale.
    ASSERT_TRUE(
        pelta->waitFor([&] { return messageShows("Radio port lost: waiting for it on"); }, 8s))
        << pelta->dump();
    EXPECT_EQ(askOnce(pelta.get(), port, "t\n"), "RPRT -5");
    EXPECT_EQ(askOnce(pelta.get(), port, "F 14100000\n"), "RPRT -5");
    if (c.holderKilled) holder.kill();
    if (!c.comesBack) {
      EXPECT_TRUE(std::filesystem::remove(radio->linkPath()));
      EXPECT_EQ(askOnce(pelta.get(), port, "t\n"), "RPRT -5");
    } else {
      const std::size_t mark = radio->log().size();
      ASSERT_TRUE(pelta->waitFor([&] { return radio->log().size() > mark; }, 8s))
          << "the port never came back\n"
          << pelta->dump();
      if (c.holderKilled) {
        // Nobody is left to end it: RX; first, right after the question that finds the radio
        // back (so within that answer's line time), before anything else.
        ASSERT_TRUE(pelta->waitFor([&] { return receiving(); }, 5s)) << pelta->dump();
        const std::vector<std::string> all = radio->commands();
        const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(mark),
                                             all.end());
        ASSERT_GE(after.size(), 2u);
        EXPECT_TRUE(after[0] == "RX;" || (after[0] == "AI1;" && after[1] == "RX;"))
            << testing::PrintToString(after);
      } else if (c.keyedMeanwhile) {
        // Keyed at the radio while it was out of reach, by nobody of this run: its last 30 s.
        EXPECT_TRUE(pelta->waitFor([&] { return messageShows(kSinceBefore); }, 5s))
            << pelta->dump();
        EXPECT_TRUE(transmitting());
      } else {
        // Its holder is still there: it keeps holding, and reads what the radio does.
        EXPECT_TRUE(pelta->waitFor([&] { return askOnce(pelta.get(), port, "t\n") == "1"; }, 5s));
        EXPECT_TRUE(transmitting()) << pelta->dump();
        EXPECT_FALSE(messageShows("Radio port lost"));
      }
    }
    pelta->kill(SIGTERM);
    EXPECT_NE(pelta->waitExit(5s), -1);
    stopBoth();
  }
}

TEST_F(TransmitSafety, AfterSigkillOfTheServiceReleaseOrARestartPutsTheRadioBackToReceive) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted" : "pelta --release");
    startRadio();
    const std::string config = serviceConfig("TXLIMIT=5\n");
    std::unique_ptr<Child> service = startService(config);
    // Served once a client's read is answered from the radio's report.
    ASSERT_TRUE(until([&] { return askOnce(nullptr, port, "t\n") == "0"; }, 10s));
    EXPECT_EQ(askOnce(nullptr, port, "T 1\n"), "RPRT 0");
    ASSERT_TRUE(until([&] { return transmitting(); }, 3s));
    service->kill();
    EXPECT_TRUE(transmitting()) << "SIGKILL gave pelta no chance to say RX;";
    if (restart) {
      service = startService(config);
      // The new run finds it transmitting, keyed by nobody of its own: the limit's last
      // seconds, logged, then receive.
      ASSERT_TRUE(until([&] { return receiving(); }, 20s));
      EXPECT_NE(serviceLog().find("pelta: Transmitting since before pelta started: receive in 5 s"),
                std::string::npos)
          << serviceLog();
      service->kill();
    } else {
      // As the unit's ExecStopPost= runs it; it ends by itself within its 2 s.
      const pelta::testing::ProgramRun release =
          pelta::testing::runProgram({PELTA_BINARY, "--release", "--config", config}, 10s);
      EXPECT_EQ(release.status, 0);
      EXPECT_TRUE(receiving()) << report().text;
      // What the killed run had on its way before it (its write's fence) does not count.
      std::vector<std::string> sent = sinceKeyed();
      sent.erase(sent.begin(), sent.end() - std::min<std::ptrdiff_t>(3, std::ssize(sent)));
      EXPECT_EQ(sent, (std::vector<std::string>{"IF;", "RX;", "IF;"}))
          << "the release asks, then sends RX;: " << testing::PrintToString(sinceKeyed());
    }
    radio->stop();
    radio.reset();
  }
}

TEST_F(TransmitSafety, TheServiceLogsThePortLostAndBackAndAnswersRprtMeanwhile) {
  startRadio({"--replug", "3000:6000"});
  std::unique_ptr<Child> service = startService(serviceConfig(""));
  ASSERT_TRUE(until([&] { return askOnce(nullptr, port, "t\n") == "0"; }, 10s)) << serviceLog();
  ASSERT_TRUE(
      until([&] { return serviceLog().find("pelta: port lost\n") != std::string::npos; }, 8s))
      << serviceLog();
  EXPECT_EQ(askOnce(nullptr, port, "f\n"), "RPRT -5");
  ASSERT_TRUE(
      until([&] { return serviceLog().find("pelta: port back\n") != std::string::npos; }, 8s))
      << serviceLog();
  EXPECT_LT(serviceLog().find("port lost"), serviceLog().find("port back"));
  EXPECT_TRUE(until([&] { return askOnce(nullptr, port, "t\n") == "0"; }, 5s));
  service->kill();
  radio->stop();
  radio.reset();
}

}  // namespace
}  // namespace e2e
