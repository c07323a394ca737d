// The transmitter is never left keyed by pelta itself: leaving the program while the radio
// transmits (ESC ESC, SIGTERM, SIGHUP) puts it back to receive before the port closes, and a
// transmission longer than TXLIMIT is ended, with a countdown on the message line. What the
// radio got is read from radiosim's command log, what it does from its status report file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "rigctld_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class TransmitSafety : public ::testing::Test {
 protected:
  /// radiosim, paced at 4800 baud, its report kept in a file; pelta serving rigctld on a free
  /// port with `extra` lines in its parameter file; returns once the first pass is shown.
  void start(const std::string& extra = "") {
    port = freePort();
    radio = std::make_unique<RadioSim>(
        dir, std::vector<std::string>{"--pace", "--state", dir.path() + "/state"});
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", radio->linkPath(), kColours) +
                      "RIGCTLD=" + std::to_string(port) + "\n" + extra;
    pelta = std::make_unique<PeltaProcess>(dir, o);
    ASSERT_TRUE(pelta->waitFor([&] { return pelta->text(13, 3, 6) == "MEMORY"; }, 5s))
        << pelta->dump();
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
    pelta.reset();
    radio->stop();
    radio.reset();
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
    pelta.reset();
    radio->stop();
    radio.reset();
  }
}

}  // namespace
}  // namespace e2e
