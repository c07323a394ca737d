// Reliability of the real pelta binary: a radio that never answers, replies in single bytes or
// mixed with junk, rejections, a flood without terminators, escape sequences in radio data and in
// the call sign, a radio that hangs up, an adapter pulled and plugged back in, termination
// signals at every stage, a terminal resize, and a short soak.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "harness.h"
#include "soak.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace k = keys;

const std::vector<int> kColours = {14, 7, 7, 4, 14, 2};
const std::string kCommReport = "Communication port error.  cmd$ = ";
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kExitBoxMiddle = "│    PRESS ESCAPE TO EXIT PROGRAM      │";

/// BEL bytes the program wrote from `from` on: ncurses' beep on xterm is a lone BEL, and all
/// radio and call-sign data reaches the terminal as glyphs, so no other BEL is expected.
long beepsSince(const PeltaProcess& p, std::size_t from) {
  const std::string& out = p.output();
  return std::count(out.begin() + static_cast<long>(std::min(from, out.size())), out.end(), '\a');
}

/// Every cell's text and colours; for comparing two screens as a whole.
struct Snapshot {
  struct Cell {
    std::string text;
    int fg, bg;
    bool operator==(const Cell&) const = default;
  };
  int rows = 0, cols = 0;
  std::vector<Cell> cells;

  static Snapshot of(const PeltaProcess& p, int rows = 25, int cols = 80) {
    Snapshot s{rows, cols, {}};
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) s.cells.push_back({p.text(r, c, 1), p.fg(r, c), p.bg(r, c)});
    return s;
  }
  const Cell& at(int r, int c) const {
    return cells[static_cast<std::size_t>((r - 1) * cols + c - 1)];
  }
};

/// The first cell where the screens differ, outside the cells `skip` names; "" when none.
std::string firstDifference(const Snapshot& a, const Snapshot& b,
                            const std::function<bool(int, int)>& skip = nullptr) {
  for (int r = 1; r <= a.rows; ++r)
    for (int c = 1; c <= a.cols; ++c) {
      if (skip && skip(r, c)) continue;
      const auto &x = a.at(r, c), &y = b.at(r, c);
      if (x == y) continue;
      return "row " + std::to_string(r) + " col " + std::to_string(c) + ": '" + x.text + "' fg " +
             std::to_string(x.fg) + " bg " + std::to_string(x.bg) + " vs '" + y.text + "' fg " +
             std::to_string(y.fg) + " bg " + std::to_string(y.bg);
    }
  return "";
}

/// The clock reading at row 6 from column 46 changes with time; no comparison covers it.
bool isClockCell(int r, int c) {
  return r == 6 && c >= 46 && c < 46 + 8;
}

class Reliability : public ::testing::Test {
 protected:
  void startRadio(const std::vector<std::string>& args = {}) {
    radio = std::make_unique<RadioSim>(dir, args);
  }
  void startPelta(const std::string& myCall = "OH2TST", int rows = 25, int cols = 80) {
    PeltaOptions o;
    o.rows = rows;
    o.cols = cols;
    o.parameterFile = parameterFile(myCall, radio->linkPath(), kColours);
    pelta = std::make_unique<PeltaProcess>(dir, o);
  }
  /// radiosim and pelta, returned once the first status pass is on the screen.
  void startRunning(const std::vector<std::string>& radioArgs = {},
                    const std::string& myCall = "OH2TST", Millis deadline = 5s) {
    startRadio(radioArgs);
    startPelta(myCall);
    ASSERT_TRUE(pelta->waitFor([&] { return panelComplete(); }, deadline))
        << "the first status pass never reached the screen:\n"
        << pelta->dump();
  }
  bool panelComplete() const {
    return pelta->text(13, 3, 6) == "MEMORY" && pelta->text(6, 46, 1) != " " &&
           pelta->text(6, 46, 1) != "│";
  }
  bool exitBoxShown() const { return pelta->text(20, 20, 40) == kExitBoxMiddle; }
  bool messageLineBlank() const { return pelta->text(15, 2, 78) == std::string(78, ' '); }
  int count(const std::string& command) const {
    const auto c = radio->commands();
    return static_cast<int>(std::count(c.begin(), c.end(), command));
  }
  /// The radio's log grew by the given commands (in order, anywhere after `from`).
  bool loggedAfter(std::size_t from, const std::vector<std::string>& want) const {
    const auto c = radio->commands();
    std::size_t i = from, j = 0;
    for (; i < c.size() && j < want.size(); ++i)
      if (c[i] == want[j]) ++j;
    return j == want.size();
  }
  /// ESC, then ESC again once the box is up; returns the exit status.
  int quit() {
    const int status = leaveWithEscEsc(*pelta);
    EXPECT_NE(status, -1) << pelta->dump();
    return status;
  }
  /// The terminal is as it was: line settings, normal screen, visible cursor.
  void expectTerminalRestored() const { EXPECT_EQ(terminalNotRestored(*pelta), ""); }
  /// A key that changes the radio brings its command and a status pass that shows the change:
  /// "b" selects VFO B, whose row is then drawn in colour A.
  void expectKeyStillWorks() {
    const std::size_t from = radio->commands().size();
    pelta->send("b");
    EXPECT_TRUE(pelta->waitFor(
        [&] {
          return loggedAfter(from, {"FN1;", "IF;", "FA;"});
        },
        5s))
        << "the key brought no command and status pass";
    EXPECT_TRUE(pelta->waitFor(
        [&] {
          return pelta->fg(12, 3) == ansiIndexOf(kColours[0]) &&
                 pelta->fg(11, 3) == ansiIndexOf(kColours[1]);
        },
        5s))
        << "the panel did not follow to VFO B:\n"
        << pelta->dump();
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<PeltaProcess> pelta;
};

// ---------------------------------------------------------------------------------------------
// A radio that never answers

TEST_F(Reliability, SilentRadioReportsEveryTenSecondsAndOffersExitAtTheSixthTick) {
  startRadio({"--silent"});
  startPelta();
  PeltaProcess& p = *pelta;
  ASSERT_TRUE(p.waitFor([&] { return count("ID;") == 1; }, 5s));
  // When each tick comes is bench figure 18; here, what each one brings.
  const std::string report = kCommReport + "ID; info$ = ";
  for (int tick = 1; tick <= 6; ++tick) {
    ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, int(report.size())) == report; }, 15s))
        << "no report at tick " << tick << ":\n"
        << p.dump();
    EXPECT_EQ(count("ID;"), tick) << "sent again before the report of tick " << tick
                                  << " was acknowledged";
    EXPECT_FALSE(exitBoxShown()) << "exit box before the report was acknowledged at tick " << tick;
    p.send(k::kEsc);
    if (tick < 6) {
      // The report gone, the message line says again what pelta waits for.
      ASSERT_TRUE(p.waitFor(
          [&] {
            return count("ID;") == tick + 1 && p.text(15, 2, 25) == "Waiting for the radio on ";
          },
          3s))
          << "ESC did not send the command again at tick " << tick << ":\n"
          << p.dump();
    }
  }
  ASSERT_TRUE(p.waitFor([&] { return exitBoxShown(); }, 3s))
      << "the sixth time-out did not offer to leave:\n"
      << p.dump();
  EXPECT_EQ(p.fg(20, 25), ansiIndexOf(kColours[3]));
  p.send(k::kEsc);
  EXPECT_EQ(p.waitExit(5s), 0) << p.dump();
  expectTerminalRestored();
}

// ---------------------------------------------------------------------------------------------
// Replies that arrive badly

struct BadLine {
  const char* name;
  std::vector<std::string> radioArgs;
};

class BadLineTest : public Reliability, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadLineTest, ProgramKeepsWorkingAndThePanelFollows) {
  startRunning(GetParam().radioArgs);
  EXPECT_EQ(pelta->text(7, 27, 9), "14.200.00") << pelta->dump();
  EXPECT_EQ(pelta->text(8, 27, 3), "USB") << pelta->dump();
  expectKeyStillWorks();
  EXPECT_TRUE(messageLineBlank()) << pelta->dump();
  EXPECT_EQ(quit(), 0);
  expectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Faults, BadLineTest,
                         ::testing::Values(BadLine{"SingleBytes", {"--chunk", "1", "--gap", "2"}},
                                           BadLine{"Garbage", {"--garbage"}},
                                           BadLine{"GarbageInSingleBytes",
                                                   {"--garbage", "--chunk", "1", "--gap", "1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reliability, RejectedCommandIsNamedAndLeavesTheProgramWorking) {
  // The radio answers the frequency command with "?;" and then the status report that the
  // command asked for: the notice names the command once, and after ESC nothing stalls.
  // This radio refuses to set VFO A anywhere from 7 to 8 MHz.
  startRunning({"--reject", "FA00007"});
  PeltaProcess& p = *pelta;
  const std::size_t from = radio->commands().size();
  p.send("F");
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains("Frequency: "); }, 3s)) << p.dump();
  p.send("7.1");
  p.send(k::kEnter);
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains("VFO (A or B): "); }, 3s)) << p.dump();
  p.send("A");
  p.send(k::kEnter);
  ASSERT_TRUE(p.waitFor([&] { return p.text(15, 2, 30) == "Bad command: FA00007100000;IF;"; }, 5s))
      << p.dump();
  p.send(k::kEsc);
  EXPECT_TRUE(p.waitFor(
      [&] {
        return loggedAfter(from, {"FA00007100000;", "IF;"});
      },
      5s))
      << testing::PrintToString(radio->commands());
  EXPECT_TRUE(p.waitFor([&] { return messageLineBlank(); }, 3s)) << p.dump();
  expectKeyStillWorks();
  EXPECT_EQ(p.text(11, 14, 9), "14.200.00") << "the rejected frequency changed VFO A";
  EXPECT_EQ(quit(), 0);
}

TEST_F(Reliability, MegabyteWithoutTerminatorKeepsMemoryBoundedAndTheNextReportShows) {
  startRadio({"--no-terminator-flood", "1000000"});
  startPelta();
  PeltaProcess& p = *pelta;
  // Before the flood has been read, the program has only drawn its frame.
  long first = -1, peak = 0;
  auto sample = [&] {
    const long kb = residentKiB(p.pid());
    if (kb > 0) {
      if (first < 0) first = kb;
      peak = std::max(peak, kb);
    }
  };
  // The flood ends in the ID reply glued to junk; whatever the program makes of that (an
  // identified radio, or a time-out report to acknowledge), it must come to a full panel.
  // The baseline is the program with its terminal set up, before the port is opened.
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains("LOADING PARAMETERS"); }, 3s));
  sample();
  const bool panel = p.waitFor(
      [&] {
        sample();
        if (p.text(15, 2, int(kCommReport.size())) == kCommReport) p.send(k::kEsc);
        return panelComplete();
      },
      40s);
  ASSERT_TRUE(panel) << "no status panel after the flood:\n" << p.dump();
  sample();
  // The whole process is measured in the ordinary build only: under AddressSanitizer its
  // shadow memory and the quarantine of freed blocks (a megabyte read in small pieces) weigh
  // more than the program and vary with the machine's load. What the program itself holds, the
  // buffer of a reply not yet ended, is bounded by the link's unit test in every build.
  if constexpr (!kSanitized) {
    EXPECT_LT(peak, 8 * 1024) << "resident memory " << peak << " KiB";
    EXPECT_LT(peak - first, 1024) << "memory grew from " << first << " to " << peak << " KiB";
  }
  EXPECT_EQ(p.text(7, 27, 9), "14.200.00") << p.dump();
  expectKeyStillWorks();
  EXPECT_EQ(quit(), 0);
}

// ---------------------------------------------------------------------------------------------
// Data that looks like terminal control

TEST_F(Reliability, EscapeSequencesInRepliesAndCallSignChangeNothingButTheirGlyphs) {
  // The same radio state without any hostile byte, for the reference screen.
  startRunning();
  const Snapshot reference = Snapshot::of(*pelta);
  EXPECT_EQ(quit(), 0);
  pelta.reset();
  radio.reset();

  const std::string call =
      "\x1b[2J\x1b]0;pwned\x07\x9b"
      "31m\x0e";
  // The status panel itself needs the replies to be taken apart from the junk (see the
  // Garbage cases); this checks that neither the junk nor the call sign reach the terminal as
  // control: the identified model is drawn while junk keeps arriving after every reply.
  startRadio({"--garbage"});
  startPelta(call);
  PeltaProcess& p = *pelta;
  ASSERT_TRUE(p.waitFor([&] { return p.text(3, 27, 27) == "TS-440S TRANSCEIVER CONTROL"; }, 5s))
      << p.dump();
  // The log goes on from the clean run, which sent AI1 once.
  ASSERT_TRUE(p.waitFor([&] { return count("AI1;") == 2 && p.text(2, 38, 1) == "←"; }, 5s))
      << p.dump();
  auto notCompared = [&](int r, int c) {
    return (r == 2 && c >= 38 && c < 80) || (r >= 5 && r <= 13 && c > 1 && c < 80) ||
           (r == 15 && c > 1 && c < 80);
  };
  EXPECT_EQ(firstDifference(reference, Snapshot::of(p), notCompared), "")
      << "the frame differs from the clean run\n"
      << p.dump();
  // Each call-sign byte is its own glyph: ESC ←, BEL •, 0x9B ¢, 0x0E ♫.
  EXPECT_EQ(p.text(2, 38, 19), "←[2J←]0;pwned•¢31m♫") << p.dump();
  EXPECT_EQ(p.cp437(2, 38, static_cast<int>(call.size())), call);
  EXPECT_EQ(p.text(2, 57, 24), std::string(23, ' ') + "║");
  EXPECT_TRUE(p.altScreen()) << "data switched the terminal off the alternate screen";
  // Nothing reaches the terminal as an operating-system command (a title) or a shift.
  EXPECT_EQ(p.output().find("\x1b]"), std::string::npos) << "an OSC sequence reached the terminal";
  EXPECT_EQ(p.output().find('\x0e'), std::string::npos) << "a shift-out reached the terminal";
  EXPECT_EQ(p.output().find("pwned\a"), std::string::npos);
  // The program waits for a reply it cannot pick out of the junk, so it is ended by signal.
  p.kill(SIGTERM);
  EXPECT_EQ(p.waitExit(5s), 128 + SIGTERM);
  expectTerminalRestored();
}

// ---------------------------------------------------------------------------------------------
// A radio that goes away

TEST_F(Reliability, RadioHangingUpIsNoticedWithOneBeepAndCostsNoCpu) {
  startRunning({"--hangup-after", "1500"});
  PeltaProcess& p = *pelta;
  // Loading the parameter file ends with a beep; any later one is the program's.
  const std::size_t loaded = p.output().find('\a');
  ASSERT_NE(loaded, std::string::npos) << "no beep at the end of loading the parameters";
  // radiosim closes its pty 1.5 s after its start, while the main loop waits for the radio's
  // next report; the link stays behind, dangling. pelta notices at once: one beep, and not
  // before: when the beep is seen, the pty behind the link is gone.
  bool gone = false;
  ASSERT_TRUE(p.waitFor(
      [&] {
        gone = !std::filesystem::exists(radio->linkPath());
        return beepsSince(p, loaded + 1) > 0;
      },
      5s))
      << "pelta did not notice the radio hanging up (no beep)\n"
      << p.dump();
  ASSERT_TRUE(gone) << "a beep while radiosim's pty was still there";
  // The pty's number is free again and another program's new pty may take it: the link goes,
  // so that reopening it cannot reach a stranger's terminal.
  ASSERT_TRUE(std::filesystem::remove(radio->linkPath()));
  const std::size_t mark = p.output().size();
  const double cpu = p.cpuSeconds();
  p.waitFor([&] { return false; }, 3s);
  const double used = p.cpuSeconds() - cpu;
  EXPECT_LT(used, 0.1) << "pelta spins after the hang-up (" << used << " s of CPU in 3 s)";
  EXPECT_EQ(beepsSince(p, loaded + 1), 1) << "one beep for one hang-up";

  // Help still pages.
  p.send(k::kF1);
  EXPECT_TRUE(p.waitFor([&] { return p.text(17, 34, 16) == "HELP INFORMATION"; }, 3s)) << p.dump();
  // A key whose command cannot be written (the device cannot be opened again): one beep for the
  // failed write, no more.
  const std::size_t beforeKey = p.output().size();
  EXPECT_EQ(beepsSince(p, mark), 0) << "beeps while idle after the hang-up";
  p.send(k::kUp);
  EXPECT_TRUE(p.waitFor([&] { return beepsSince(p, beforeKey) > 0; }, 3s))
      << "no beep for a step that cannot be written";
  const double cpu2 = p.cpuSeconds();
  p.waitFor([&] { return false; }, 1s);
  EXPECT_EQ(beepsSince(p, beforeKey), 1) << "one beep for one failed step";
  EXPECT_LT(p.cpuSeconds() - cpu2, 0.1) << "pelta spins after a failed write";
  ASSERT_FALSE(p.exited()) << p.dump();
  p.send(k::kEsc);
  ASSERT_TRUE(p.waitFor([&] { return exitBoxShown(); }, 3s)) << p.dump();
  p.send(k::kEsc);
  EXPECT_EQ(p.waitExit(5s), 0) << p.dump();
  expectTerminalRestored();
}

TEST_F(Reliability, ReplugedAdapterComesBackAtTheNextSendWithoutRestart) {
  startRunning({"--replug", "1000:2000"});
  PeltaProcess& p = *pelta;
  // The adapter goes (the link with it), then a new pty is behind the link; it may reuse the
  // old pty's number, so the link's coming back is what marks the re-plug.
  auto linked = [&] { return std::filesystem::is_symlink(radio->linkPath()); };
  ASSERT_TRUE(p.waitFor([&] { return !linked(); }, 3s)) << "radiosim never unplugged";
  ASSERT_TRUE(p.waitFor(linked, 3s)) << "radiosim never re-plugged";
  ASSERT_FALSE(p.exited()) << p.dump();
  const std::size_t from = radio->commands().size();
  p.send("b");
  ASSERT_TRUE(p.waitFor(
      [&] {
        return loggedAfter(from, {"FN1;", "IF;", "FA;", "FB;"});
      },
      5s))
      << "the port did not come back at the next send; the radio got "
      << testing::PrintToString(radio->commands()) << "\n"
      << p.dump();
  EXPECT_TRUE(p.waitFor(
      [&] {
        return p.fg(12, 3) == ansiIndexOf(kColours[0]) && p.text(12, 14, 9) == "07.050.00" &&
               p.text(7, 27, 9) == "07.050.00";
      },
      5s))
      << p.dump();
  EXPECT_EQ(quit(), 0);
  expectTerminalRestored();
}

// ---------------------------------------------------------------------------------------------
// Termination signals at every stage

enum class Moment { kLoading, kAwaitingId, kMainLoop, kFrequencyPrompt, kPausePrompt };

struct SignalCase {
  const char* name;
  Moment moment;
  int sig;
};

class SignalTest : public Reliability, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, EndsWith128PlusSignalAndTheTerminalRestored) {
  const SignalCase& c = GetParam();
  PeltaProcess* p = nullptr;
  switch (c.moment) {
    case Moment::kLoading:
      startRadio();
      startPelta();
      p = pelta.get();
      ASSERT_TRUE(p->waitFor([&] { return p->screenContains("LOADING PARAMETERS"); }, 3s));
      break;
    case Moment::kAwaitingId:
      startRadio({"--silent"});
      startPelta();
      p = pelta.get();
      ASSERT_TRUE(p->waitFor([&] { return count("ID;") == 1; }, 3s));
      break;
    case Moment::kMainLoop:
      startRunning();
      p = pelta.get();
      break;
    case Moment::kFrequencyPrompt:
      startRunning();
      p = pelta.get();
      p->send("F");
      ASSERT_TRUE(p->waitFor([&] { return p->screenContains("Frequency: "); }, 3s));
      break;
    case Moment::kPausePrompt:
      startRadio({"--silent"});
      startPelta();
      p = pelta.get();
      ASSERT_TRUE(p->waitFor([&] { return p->screenContains(kCommReport); }, 15s));
      // A silent radio's time-out report waits in the pause prompt.
      p->send("");
      break;
  }
  p->kill(c.sig);
  EXPECT_EQ(p->waitExit(5s), 128 + c.sig) << p->dump();
  expectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SignalTest,
    ::testing::Values(SignalCase{"TermWhileLoading", Moment::kLoading, SIGTERM},
                      SignalCase{"HupWhileLoading", Moment::kLoading, SIGHUP},
                      SignalCase{"TermAwaitingId", Moment::kAwaitingId, SIGTERM},
                      SignalCase{"HupAwaitingId", Moment::kAwaitingId, SIGHUP},
                      SignalCase{"TermInMainLoop", Moment::kMainLoop, SIGTERM},
                      SignalCase{"HupInMainLoop", Moment::kMainLoop, SIGHUP},
                      SignalCase{"TermInFrequencyPrompt", Moment::kFrequencyPrompt, SIGTERM},
                      SignalCase{"HupInFrequencyPrompt", Moment::kFrequencyPrompt, SIGHUP},
                      SignalCase{"TermInPausePrompt", Moment::kPausePrompt, SIGTERM},
                      SignalCase{"HupInPausePrompt", Moment::kPausePrompt, SIGHUP}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reliability, AKeyThatComesAsALoneEscapeIsDecidedNeverWaitsOutsideTheLoop) {
  // A lone ESC's delay runs out in the same wake-up as the next byte comes: the program is
  // stopped while both happen. Deciding the ESC must not read the terminal, or the terminal's
  // own handler, told it is readable, reads again and waits there for a key, with the signals
  // blocked: no pass, no client, no end on SIGTERM.
  startRunning();
  PeltaProcess& p = *pelta;
  p.send("\x1b");
  std::this_thread::sleep_for(5ms);  // read, and its delay (25 ms) still running
  ASSERT_EQ(::kill(p.pid(), SIGSTOP), 0);
  p.send("x");
  std::this_thread::sleep_for(100ms);  // the ESC's delay passes while the program is stopped
  ASSERT_EQ(::kill(p.pid(), SIGCONT), 0);
  // No key comes after it: the program must be in its wait, where SIGTERM ends it.
  p.kill(SIGTERM);
  EXPECT_EQ(p.waitExit(5s), 128 + SIGTERM) << p.dump();
  expectTerminalRestored();
}

// ---------------------------------------------------------------------------------------------
// Terminal resize

/// The descriptor, in this process, of the pty master whose slave is the program's terminal.
int masterOf(const PeltaProcess& p) {
  std::error_code ec;
  const std::string slave =
      std::filesystem::read_symlink("/proc/" + std::to_string(p.pid()) + "/fd/0", ec).string();
  const std::string prefix = "/dev/pts/";
  if (ec || slave.rfind(prefix, 0) != 0) return -1;
  const unsigned want = static_cast<unsigned>(std::stoul(slave.substr(prefix.size())));
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::stoi(entry.path().filename().string());
    unsigned n = 0;
    if (::ioctl(fd, TIOCGPTN, &n) == 0 && n == want) return fd;
  }
  return -1;
}

/// A second libvterm terminal that replays the program's output with the size changes put in
/// at the right byte offsets, since the harness's own terminal keeps its first size.
class ResizingTerminal {
 public:
  ResizingTerminal(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~ResizingTerminal() { vterm_free(vt_); }
  /// Feeds the output from where the last feed stopped.
  void feed(const std::string& output) {
    if (output.size() > fed_) vterm_input_write(vt_, output.data() + fed_, output.size() - fed_);
    fed_ = output.size();
    vterm_screen_flush_damage(screen_);
  }
  void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }
  Snapshot snapshot(int rows, int cols) const {
    Snapshot s{rows, cols, {}};
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        std::string text;
        if (cell.chars[0] == 0) text = " ";
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
          appendUtf8(text, cell.chars[i]);
        auto index = [](const VTermColor& col, bool fg) {
          if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&col) : VTERM_COLOR_IS_DEFAULT_BG(&col)) return -1;
          return VTERM_COLOR_IS_INDEXED(&col) ? int(col.indexed.idx) : -2;
        };
        s.cells.push_back({text, index(cell.fg, true), index(cell.bg, false)});
      }
    return s;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  std::size_t fed_ = 0;
};

TEST_F(Reliability, ResizeAndBackRestoresEveryCell) {
  startRunning();
  PeltaProcess& p = *pelta;
  const int master = masterOf(p);
  ASSERT_GE(master, 0) << "cannot find the program's pty master";
  ResizingTerminal term(25, 80);
  term.feed(p.output());
  const Snapshot before = term.snapshot(25, 80);
  ASSERT_EQ(firstDifference(before, Snapshot::of(p)), "")
      << "the replay disagrees with the terminal";

  auto resize = [&](int rows, int cols) {
    p.pump();
    term.feed(p.output());
    term.resize(rows, cols);
    const std::size_t mark = p.output().size();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);  // the kernel sends SIGWINCH
    ASSERT_TRUE(p.waitFor([&] { return p.output().size() > mark; }, 3s))
        << "no redraw after resizing to " << cols << "x" << rows;
  };

  resize(20, 60);
  ASSERT_TRUE(p.waitFor(
      [&] {
        term.feed(p.output());
        return term.snapshot(20, 60).at(1, 1).text == "╔";
      },
      3s));
  ASSERT_FALSE(p.exited());
  resize(25, 80);
  std::string diff;
  p.waitFor(
      [&] {
        term.feed(p.output());
        diff = firstDifference(before, term.snapshot(25, 80), isClockCell);
        return diff.empty();
      },
      3s);
  EXPECT_EQ(diff, "") << "the screen after the resize differs from before";
  EXPECT_TRUE(p.waitFor([&] { return p.fg(12, 3) >= 0; }, 1s));
  expectKeyStillWorks();
  EXPECT_EQ(quit(), 0);
}

// ---------------------------------------------------------------------------------------------
// A short soak; scripts/soak runs the long one

TEST(ReliabilitySoak, TwoThousandPassesWithFrontPanelChangesAndKeys) {
  const SoakResult r = runSoak(2000, /*verbose=*/false);
  EXPECT_TRUE(r.problems.empty()) << r.report();
  EXPECT_GE(r.passes, 2000) << r.report();
}

}  // namespace
}  // namespace e2e
