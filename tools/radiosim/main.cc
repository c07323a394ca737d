// radiosim: the simulated TS-440S on a pseudo-terminal, with fault options for end-to-end tests.
//
// One thread, one ppoll() loop: its timeout is the time to the nearest of the next due output
// byte, the next front-panel change and the hang-up, replug and power-cycle moments, so nothing
// spins while idle.
// SIGINT, SIGTERM and SIGHUP stay blocked except inside ppoll(); their handler only records.
// The radio's output passes, one reply at a time, through the report faults, then the lost
// terminators, then the line noise, then the output schedule (delay, pieces, junk, pacing) on its
// way to the pty. While --power-cycle has the radio off, input is read and dropped, nothing is
// sent and the front panel rests. --memory's file is rewritten whenever the channels change.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "radiosim/line_noise.h"
#include "radiosim/lost_terminators.h"
#include "radiosim/memory_file.h"
#include "radiosim/output_schedule.h"
#include "radiosim/pty_device.h"
#include "radiosim/radio_model.h"
#include "radiosim/report_faults.h"
#include "radiosim/sim_options.h"

namespace radiosim {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

void onStopSignal(int sig) {
  gStopSignal = sig;
}

Micros monotonicMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

/// The sequence of front-panel changes --front-panel walks through, over and over.
constexpr Panel kPanelCycle[] = {Panel::kTuneUp,   Panel::kToggleRit,   Panel::kRitUp,
                                 Panel::kNextMode, Panel::kTuneDown,    Panel::kToggleRit,
                                 Panel::kRitDown,  Panel::kToggleSplit, Panel::kToggleSplit};

/// A command as one log line: printable bytes as they are, others as \xHH.
std::string printable(const std::string& command) {
  std::string out;
  for (unsigned char c : command) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

class Simulator {
 public:
  explicit Simulator(const Options& o)
      : o_(o),
        model_(o.model),
        schedule_({o.delayMs * Micros{1000}, o.chunk, o.gapMs * Micros{1000}, o.garbage, o.pace}),
        reportFaults_(o.truncateReports, o.channelLetters, o.hundredsInFrequency),
        lostTerminators_(o.lostTerminators),
        noise_(o.noiseSeed) {
    model_.rejectCommands(o.rejectPrefix);
    model_.state().tx = o.transmitting;
  }

  ~Simulator() {
    if (log_) std::fclose(log_);
  }

  int run() {
    if (!o_.log.empty() && !(log_ = std::fopen(o_.log.c_str(), "a"))) {
      std::fprintf(stderr, "radiosim: %s: %s\n", o_.log.c_str(), std::strerror(errno));
      return 1;
    }
    if (!loadMemory()) return 1;
    if (!attach()) return 1;
    start_ = monotonicMicros();
    if (o_.frontPanelSeconds > 0) nextPanel_ = start_ + panelPeriod();

    sigset_t block, waitMask;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&waitMask, sig);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    while (!gStopSignal) {
      Micros now = monotonicMicros();
      runTimers(now);
      writeDue(now);

      pollfd fd{-1, 0, 0};
      if (pty_.isOpen() && !masterLost_) {
        fd.fd = pty_.master();
        if (now >= readAllowed_) fd.events |= POLLIN;
        if (writeBlocked_) fd.events |= POLLOUT;
      }
      std::optional<Micros> wake = nextWake(now);
      timespec timeout{};
      if (wake) {
        const Micros wait = std::max<Micros>(0, *wake - now);
        timeout.tv_sec = wait / 1'000'000;
        timeout.tv_nsec = (wait % 1'000'000) * 1000;
      }
      const int n = ppoll(&fd, fd.fd >= 0 ? 1 : 0, wake ? &timeout : nullptr, &waitMask);
      if (n < 0 && errno != EINTR) {
        std::perror("radiosim: ppoll");
        break;
      }
      if (n <= 0) continue;
      if (fd.revents & POLLOUT) writeBlocked_ = false;
      if (fd.revents & (POLLIN | POLLHUP | POLLERR)) readCommands(monotonicMicros());
    }
    saveMemory();
    detach();
    return 0;
  }

 private:
  Micros panelPeriod() const { return static_cast<Micros>(o_.frontPanelSeconds * 1e6); }

  bool attach() {
    const std::string err = pty_.open();
    if (!err.empty()) {
      std::fprintf(stderr, "radiosim: %s\n", err.c_str());
      return false;
    }
    masterLost_ = false;
    writeBlocked_ = false;
    if (!o_.link.empty()) {
      const std::string linkErr = pointLink(o_.link, pty_.slavePath());
      if (!linkErr.empty()) {
        std::fprintf(stderr, "radiosim: %s\n", linkErr.c_str());
        return false;
      }
    }
    std::printf("%s\n", pty_.slavePath().c_str());
    std::fflush(stdout);
    return true;
  }

  void detach() {
    if (!o_.link.empty()) removeLink(o_.link);
    pty_.close();
    schedule_.clear();
    model_.resetInput();
  }

  Micros at(int ms) const { return start_ + ms * Micros{1000}; }

  /// Starts the channels from --memory's file when it exists; writes the file when it does not.
  bool loadMemory() {
    if (o_.memoryFile.empty()) return true;
    const ParsedMemory parsed = loadMemoryFile(o_.memoryFile, model_.minHz(), model_.maxHz());
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "radiosim: %s\n", parsed.error.c_str());
      return false;
    }
    if (parsed.image) {
      setMemory(model_.state(), *parsed.image);
      savedMemory_ = *parsed.image;
      return true;
    }
    saveMemory();
    return true;
  }

  /// Rewrites --memory's file when the channels differ from what it holds.
  void saveMemory() {
    if (o_.memoryFile.empty()) return;
    MemoryImage now = memoryOf(model_.state());
    if (savedMemory_ && *savedMemory_ == now) return;
    const std::string err = saveMemoryFile(o_.memoryFile, now);
    if (!err.empty()) std::fprintf(stderr, "radiosim: %s\n", err.c_str());
    savedMemory_ = std::move(now);  // after a failure, tried again at the next change
  }

  void runTimers(Micros now) {
    if (o_.hangupAfterMs >= 0 && !hungUp_ && now >= at(o_.hangupAfterMs)) {
      hungUp_ = true;
      pty_.close();  // the symlink stays, dangling, like a device node that went away
      schedule_.clear();
    }
    if (o_.replugCloseMs >= 0 && !unplugged_ && now >= at(o_.replugCloseMs)) {
      unplugged_ = true;
      detach();
    }
    if (unplugged_ && !replugged_ && now >= at(o_.replugOpenMs)) {
      replugged_ = true;
      if (!attach()) gStopSignal = SIGTERM;
    }
    if (o_.powerOffMs >= 0 && !poweredOff_ && !poweredOn_ && now >= at(o_.powerOffMs)) {
      poweredOff_ = true;
      schedule_.clear();  // what was still on its way is lost with the power
      model_.resetInput();
    }
    if (o_.pttAtMs >= 0 && !pttPressed_ && now >= at(o_.pttAtMs)) {
      pttPressed_ = true;
      if (!poweredOff_ && !model_.state().tx) send(model_.frontPanel(Panel::kToggleTx), now);
    }
    if (poweredOff_ && now >= at(o_.powerOnMs)) {
      poweredOff_ = false;
      poweredOn_ = true;
      model_.powerOn();
    }
    if (nextPanel_ && now >= *nextPanel_) {
      const Panel change = kPanelCycle[panelIndex_++ % std::size(kPanelCycle)];
      if (!poweredOff_) send(model_.frontPanel(change), now);
      nextPanel_ = *nextPanel_ + panelPeriod();
      if (*nextPanel_ <= now) nextPanel_ = now + panelPeriod();  // fell behind: no burst
      if (o_.frontPanelCount > 0 && static_cast<long>(panelIndex_) >= o_.frontPanelCount) {
        nextPanel_.reset();
      }
    }
    writeState();
    saveMemory();
  }

  std::optional<Micros> nextWake(Micros now) const {
    std::optional<Micros> wake;
    auto consider = [&](Micros t) {
      if (!wake || t < *wake) wake = t;
    };
    if (pty_.isOpen() && !writeBlocked_ && !masterLost_)
      if (auto due = schedule_.nextDue()) consider(*due);
    if (nextPanel_) consider(*nextPanel_);
    if (o_.hangupAfterMs >= 0 && !hungUp_) consider(at(o_.hangupAfterMs));
    if (o_.replugCloseMs >= 0 && !unplugged_) consider(at(o_.replugCloseMs));
    if (unplugged_ && !replugged_) consider(at(o_.replugOpenMs));
    if (o_.powerOffMs >= 0 && !poweredOff_ && !poweredOn_) consider(at(o_.powerOffMs));
    if (poweredOff_) consider(at(o_.powerOnMs));
    if (o_.pttAtMs >= 0 && !pttPressed_) consider(at(o_.pttAtMs));
    if (pty_.isOpen() && readAllowed_ > now) consider(readAllowed_);
    return wake;
  }

  void readCommands(Micros now) {
    // Paced reading takes a few bytes and then waits as long as they took on the line.
    char buf[256];
    const std::size_t max = o_.pace ? 8 : sizeof buf;
    const ssize_t n = ::read(pty_.master(), buf, max);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      masterLost_ = true;  // cannot happen while our slave is open; never poll a dead fd again
      return;
    }
    if (o_.pace) readAllowed_ = now + n * kCharTimeMicros;
    if (poweredOff_) return;  // a radio that is off takes nothing
    if (!firstInput_) firstInput_ = now;
    const std::string out = model_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    if (log_) {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      for (const std::string& command : model_.lastCommands())
        std::fprintf(log_, "%lld.%06ld %s\n", static_cast<long long>(ts.tv_sec), ts.tv_nsec / 1000,
                     printable(command).c_str());
      std::fflush(log_);
    }
    if (o_.floodBytes > 0 && !flooded_ && !model_.lastCommands().empty()) {
      flooded_ = true;
      if (!o_.silent) {
        static constexpr char kFill[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string flood;
        for (long i = 0; i < o_.floodBytes; ++i) flood += kFill[i % (sizeof kFill - 1)];
        schedule_.queue(onTheLine(flood, now), now);
      }
    }
    send(out, now);
    saveMemory();
  }

  /// Keeps --state's file holding the current status report, rewritten when it changes.
  void writeState() {
    if (o_.stateFile.empty()) return;
    const std::string report = model_.statusReport();
    if (report == writtenState_) return;
    const std::string tmp = o_.stateFile + ".tmp";
    if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
      std::fputs(report.c_str(), f);
      std::fclose(f);
      std::rename(tmp.c_str(), o_.stateFile.c_str());
      writtenState_ = report;
    }
  }

  /// Queues the radio's output one reply at a time, so delay, chunks and junk apply per reply,
  /// and the report faults see whole replies. Noise then damages each reply's bytes.
  void send(const std::string& out, Micros now) {
    if (o_.silent || poweredOff_ || !pty_.isOpen()) return;
    std::size_t begin = 0;
    while (begin < out.size()) {
      std::size_t end = out.find(';', begin);
      end = end == std::string::npos ? out.size() : end + 1;
      std::string reply =
          lostTerminators_.apply(reportFaults_.apply(out.substr(begin, end - begin)));
      schedule_.queue(onTheLine(reply, now), now);
      begin = end;
    }
  }

  /// Bytes made at `now` as the controller will get them: damaged while --noise is in force.
  /// The noise window of --noise-for opens with the controller's first byte.
  std::string onTheLine(const std::string& bytes, Micros now) {
    if (o_.noise <= 0) return bytes;
    if (o_.noiseForMs >= 0 && (!firstInput_ || now >= *firstInput_ + o_.noiseForMs * Micros{1000}))
      return bytes;
    return damage(bytes, o_.noise, noise_);
  }

  void writeDue(Micros now) {
    if (!pty_.isOpen() || masterLost_) return;
    while (!writeBlocked_) {
      const std::string bytes = schedule_.take(now);
      if (bytes.empty()) return;
      const ssize_t n = ::write(pty_.master(), bytes.data(), bytes.size());
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        masterLost_ = true;
        return;
      }
      const std::size_t written = n < 0 ? 0 : static_cast<std::size_t>(n);
      if (written < bytes.size()) {
        schedule_.putBack(bytes.substr(written));
        writeBlocked_ = true;  // the slave's input queue is full: wait for room
      }
    }
  }

  const Options& o_;
  RadioModel model_;
  OutputSchedule schedule_;
  ReportFaults reportFaults_;
  LostTerminators lostTerminators_;
  NoiseGenerator noise_;
  std::optional<Micros> firstInput_;  ///< When the controller's first byte arrived.
  PtyDevice pty_;
  std::FILE* log_ = nullptr;
  Micros start_ = 0;
  Micros readAllowed_ = 0;
  std::optional<Micros> nextPanel_;
  std::size_t panelIndex_ = 0;
  std::string writtenState_;
  std::optional<MemoryImage> savedMemory_;  ///< What --memory's file was last read or written as.
  bool writeBlocked_ = false;
  bool masterLost_ = false;
  bool flooded_ = false;
  bool hungUp_ = false;
  bool unplugged_ = false;
  bool replugged_ = false;
  bool poweredOff_ = false;
  bool poweredOn_ = false;   ///< The --power-cycle is over.
  bool pttPressed_ = false;  ///< --ptt-at has keyed the radio.
};

}  // namespace
}  // namespace radiosim

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const radiosim::ParsedOptions parsed = radiosim::parseOptions(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "radiosim: %s\n%s", parsed.error.c_str(), radiosim::usage().c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(radiosim::usage().c_str(), stdout);
    return 0;
  }
  radiosim::Simulator sim(parsed.options);
  return sim.run();
}
