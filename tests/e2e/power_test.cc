// The radio's absence and a reply cut short, against the real pelta binary: the radio switched
// off and on while the program is idle (its automatic reports then off), the ";" of a pass's FB
// reply lost on the line, and an idle minute with the radio on.
//
// A lost ";" is made between pelta and radiosim by a line tap (a pty of the test's own that
// passes every byte on), since radiosim's --lose-terminator counts from its first reply and so
// cannot pick out one reply of a later pass.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "rigctld_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kNotAnswering = "Radio not answering";
const std::string kTimeoutReport = "Communication port error.";

/// Writes all of `bytes` to a descriptor that may be non-blocking.
void writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;  // the other side is gone; the test sees the line go quiet
    }
  }
}

void makeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) throw std::runtime_error("tcgetattr on the tap");
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

/// A pty of its own between pelta and radiosim. Every byte goes on both ways at once, except,
/// once asked, the ";" that ends the next FB reply of the radio: that reply is lost on the line.
class LineTap {
 public:
  explicit LineTap(const std::string& radioDevice) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pty for the tap");
    device_ = ::ptsname(master_);
    // Held open here too, so that the master never reads as hung up while pelta has it closed.
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    radio_ = ::open(radioDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0 || radio_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
      throw std::runtime_error("the tap cannot open its ends");
    makeRaw(slave_);
    makeRaw(radio_);
    thread_ = std::thread([this] { run(); });
  }
  ~LineTap() {
    writeAll(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {master_, slave_, radio_, stop_[0], stop_[1]}) ::close(fd);
  }
  LineTap(const LineTap&) = delete;
  LineTap& operator=(const LineTap&) = delete;

  /// The device path for pelta's COM=.
  const std::string& device() const { return device_; }
  void loseNextFbTerminator() { armed_ = true; }
  /// How many ";" the tap has dropped.
  int lost() const { return lost_; }

 private:
  void run() {
    std::string reply;  // the radio's bytes since its last ";"
    for (;;) {
      pollfd fds[3] = {{master_, POLLIN, 0}, {radio_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
      if (fds[2].revents) return;
      char buf[512];
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) writeAll(radio_, buf, static_cast<std::size_t>(n));
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = ::read(radio_, buf, sizeof buf);
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] != ';') {
            reply += buf[i];
            out += buf[i];
            continue;
          }
          const bool lose = armed_ && reply.starts_with("FB");
          reply.clear();
          if (lose) {
            armed_ = false;
            ++lost_;
            continue;
          }
          out += ';';
        }
        writeAll(master_, out.data(), out.size());
      }
      if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) return;  // a side is gone
    }
  }

  int master_ = -1, slave_ = -1, radio_ = -1;
  int stop_[2] = {-1, -1};
  std::string device_;
  std::atomic<bool> armed_{false};
  std::atomic<int> lost_{0};
  std::thread thread_;
};

class Power : public Rigctld {
 protected:
  /// radiosim paced at 4800 baud, the tap, and pelta on the tap; returns once the first pass is
  /// over (the memory row is shown) and the message line is blank.
  void startThroughTap() {
    radio = std::make_unique<RadioSim>(
        dir, std::vector<std::string>{"--pace", "--state", dir.path() + "/state"});
    tap = std::make_unique<LineTap>(radio->linkPath());
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", tap->device(), kColours);
    pelta = std::make_unique<PeltaProcess>(dir, o);
    ASSERT_TRUE(
        pelta->waitFor([&] { return pelta->text(13, 3, 6) == "MEMORY" && messageLineBlank(); }, 5s))
        << pelta->dump();
  }

  bool messageShows(const std::string& text) const {
    return pelta->text(15, 2, static_cast<int>(text.size())) == text;
  }
  bool messageLineBlank() const { return pelta->text(15, 2, 78) == std::string(78, ' '); }

  /// One command to the rigctld server on a connection of its own; its first answer line (with
  /// its "\n"), or what came by the deadline.
  std::string askServer(const std::string& command) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const std::string line = command + "\n";
      writeAll(fd, line.data(), line.size());
      ::fcntl(fd, F_SETFL, O_NONBLOCK);
      pelta->waitFor(
          [&] {
            char buf[256];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
              answer.append(buf, static_cast<std::size_t>(n));
            return answer.find('\n') != std::string::npos;
          },
          5s);
    }
    ::close(fd);
    return answer.substr(0, answer.find('\n') + 1);
  }

  /// Whether the radio logged `want` in order (others may come between) after entry `from`; a
  /// wanted "MR" matches any memory read.
  bool loggedAfter(std::size_t from, const std::vector<std::string>& want) const {
    const std::vector<std::string> c = radio->commands();
    std::size_t j = 0;
    for (std::size_t i = from; i < c.size() && j < want.size(); ++i)
      if (c[i] == want[j] || (want[j] == "MR" && c[i].starts_with("MR"))) ++j;
    return j == want.size();
  }

  std::unique_ptr<LineTap> tap;
};

/// The monotonic time of a radiosim log stamp ("SECONDS.MICROS", CLOCK_MONOTONIC, which
/// steady_clock reads on Linux).
Clock::time_point stampTime(const std::string& stamp) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::strtod(stamp.c_str(), nullptr))));
}

TEST_F(Power, ARadioSwitchedOffAndOnIsNoticedAndItsChangeShown) {
  // Off 2 s after radiosim starts, on again at 15 s; half a second later a tuning step at its
  // controls, with its automatic reports off since the power came back.
  const auto radioStart = Clock::now();
  start({"--power-cycle", "2000:15000", "--front-panel", "15.5", "--front-panel-count", "1"});
  const auto back = radioStart + 15s;

  // How soon the absence is seen, before the return, is a figure of bench/power.py.
  ASSERT_TRUE(pelta->waitFor([&] { return messageShows(kNotAnswering); }, 15s)) << pelta->dump();
  EXPECT_EQ(pelta->fg(15, 2), ansiIndexOf(kColours[3])) << "not in colour D";
  EXPECT_EQ(askServer("f"), "RPRT -5\n");
  EXPECT_TRUE(messageShows(kNotAnswering)) << "a client's read took the message away";

  // The change shows within one probe period and its answer of the radio's return.
  ASSERT_TRUE(
      pelta->waitFor([&] { return pelta->text(7, 27, 9) == "14.200.01" && messageLineBlank(); },
                     std::chrono::duration_cast<Millis>(back + 12500ms - Clock::now())))
      << "the radio's change did not show; it got " << testing::PrintToString(radio->commands())
      << "\n"
      << pelta->dump();
  EXPECT_EQ(report().frequency(), "00014200010");
  EXPECT_EQ(pelta->text(11, 14, 9), "14.200.01") << pelta->dump();
  EXPECT_EQ(askServer("f"), "14200010\n");
  // What brought it was a probe after the return (radiosim reported nothing by itself).
  const std::vector<LoggedCommand> log = radio->log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const LoggedCommand& c) {
    return c.command == "AI1;" && stampTime(c.stamp) > back;
  })) << "no AI1; after the radio's return";
}

TEST_F(Power, APassWhoseFbReplyLostItsTerminatorEndsWithoutATimeOut) {
  startThroughTap();
  PeltaProcess& p = *pelta;
  const std::size_t from = radio->commands().size();
  tap->loseNextFbTerminator();
  p.send("b");  // VFO B: a report, then the pass's FA, FB and MR
  // The pass goes on past the damaged reply once FB; is asked again and MR goes out; the panel
  // shows the radio with VFO B in force. Without the quiet gap the pass waits for the 10-s
  // time-out report.
  bool timeoutShown = false;
  const bool complete = p.waitFor(
      [&] {
        timeoutShown = timeoutShown || messageShows(kTimeoutReport);
        const std::string state = report().text;
        return loggedAfter(from, {"FN1;", "FB;", "FB;", "MR"}) && state.size() == 38 &&
               p.text(12, 14, 9) ==
                   state.substr(5, 2) + "." + state.substr(7, 3) + "." + state.substr(10, 2) &&
               inForce(12, 3) && !inForce(11, 3) && messageLineBlank();
      },
      3s);
  EXPECT_EQ(tap->lost(), 1) << "the tap saw no FB reply to cut short";
  EXPECT_TRUE(complete) << "the pass did not end; the radio got "
                        << testing::PrintToString(radio->commands()) << "\n"
                        << p.dump();
  EXPECT_FALSE(timeoutShown) << p.dump();
  EXPECT_EQ(leaveWithEscEsc(p), 0) << p.dump();
}

/// How long the terminal stays quiet before a screen update counts as over: the end of an update
/// (its last colour and character-set resets) can come in a later read than the rows it drew.
constexpr Millis kUpdateOver = 1000ms;

/// Pumps until pelta has written nothing to the terminal for `spell` (true), or `deadline` has
/// passed first (false).
bool quietFor(PeltaProcess& p, Millis spell, Millis deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    const std::size_t bytes = p.output().size();
    if (!p.waitFor([&] { return p.output().size() != bytes; }, spell)) return true;
  }
  return false;
}

TEST_F(Power, AnIdleMinuteIsProbesAloneAndNothingDrawn) {
  start();
  PeltaProcess& p = *pelta;
  ASSERT_TRUE(p.waitFor([&] { return messageLineBlank(); }, 3s)) << p.dump();
  // The minute starts once the first pass's update is over.
  ASSERT_TRUE(quietFor(p, kUpdateOver, 10s))
      << "pelta kept writing after its first pass: " << p.dump();
  const std::size_t bytes = p.output().size(), from = radio->commands().size();
  const std::string screen = p.dump();
  // Any byte to the terminal ends the minute early, as a failure.
  EXPECT_FALSE(p.waitFor([&] { return p.output().size() != bytes; }, 60s))
      << "pelta wrote " << testing::PrintToString(p.output().substr(bytes));
  const std::vector<std::string> all = radio->commands();
  const std::vector<std::string> minute(all.begin() + static_cast<long>(from), all.end());
  EXPECT_GE(minute.size(), 1u) << "no probe in an idle minute";
  EXPECT_LE(minute.size(), 7u) << testing::PrintToString(minute);
  EXPECT_TRUE(std::all_of(minute.begin(), minute.end(), [](auto& c) { return c == "AI1;"; }))
      << "a probe's answer that says what the panel shows brought a pass: "
      << testing::PrintToString(minute);
  EXPECT_EQ(p.dump(), screen);
}

}  // namespace
}  // namespace e2e
