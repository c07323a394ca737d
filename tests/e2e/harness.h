// End-to-end harness: the real pelta binary on a pseudo-terminal, its output read into libvterm,
// and the simulated radio (radiosim) on a pty of its own.
//
// Principles of operation
// - One PeltaProcess is one run of the program in a fresh temporary working directory that holds
//   the PELTA.PRM the test wrote, with a HOME and an XDG_CONFIG_HOME of its own (an empty
//   temporary folder) and, as root, an empty /etc/pelta, so that no run finds the settings of the
//   operator who runs the tests and opens their radio. The harness keeps the pty master; everything
//   the program writes goes through libvterm, which stands for an xterm-256color terminal of the
//   asked size.
// - Every process the harness starts ends with the test program, however that ends (a
//   parent-death signal), and a GoogleTest suite fails a test after which a process is left.
// - A process the test did not end is ended with SIGTERM, on which pelta exits cleanly (128 + 15,
//   terminal restored) so that a sanitized build's leak check runs; SIGKILL only if it does not.
// - Sanitizer reports of pelta and radiosim go to files of their own (log_path in ASAN_OPTIONS
//   and UBSAN_OPTIONS, added to what the environment already has). GCC's UBSan beside ASan takes
//   no log_path and writes to standard error: pelta's terminal, which the harness reads anyway,
//   and radiosim's exit status (1, as -fno-sanitize-recover ends it). When the process has
//   ended, a report (in a file or on pelta's terminal), a process that would not end or that a
//   signal ended, or radiosim failing on SIGTERM is a problem handed to the problem handler: in a
//   GoogleTest suite it fails the test that is running.
// - Nothing waits by sleeping: waitFor() pumps the pty (poll with a short slice, so conditions on
//   files such as radiosim's command log are looked at again) until the condition holds or the
//   deadline passes; once the pty is closed, the wait is on the program's pidfd, and the end of
//   radiosim is waited for on its own.
// - The pty's line settings are read through the master (on Linux TCGETS on a master reports the
//   slave's settings), before the program starts and after it has ended, so a test can check that
//   the program put the terminal back.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using Millis = std::chrono::milliseconds;

/// Receives what the harness finds wrong with a process it ran (a sanitizer report, a process
/// that would not end or that failed as it ended). Suites made with pelta_e2e_test link
/// harness_gtest.cc, which fails the running test. Without a handler each problem goes to
/// standard error and the program's exit status becomes 1.
void setProblemHandler(std::function<void(const std::string&)> handler);

/// Where a child's sanitizer reports go: a directory of its own, removed with the object.
class SanitizerLogs {
 public:
  /// `name` starts the report files' names (<dir>/<name>.<pid>).
  explicit SanitizerLogs(const std::string& name);
  ~SanitizerLogs();
  SanitizerLogs(const SanitizerLogs&) = delete;
  SanitizerLogs& operator=(const SanitizerLogs&) = delete;
  /// Puts ASAN_OPTIONS and UBSAN_OPTIONS with this log_path into the environment; for the child,
  /// between fork and exec (the texts are made beforehand).
  void applyInChild() const;
  /// The reports written so far, each headed by its file name; the empty text when none.
  std::string reports() const;

 private:
  std::string dir_;
  std::string asan_, ubsan_;
};

/// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes `text` to the file `name` inside the directory.
  void write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

/// The places a run of pelta looks for its settings, made its own, so that it never reads the
/// settings of the operator who runs the tests and opens their radio: HOME and XDG_CONFIG_HOME
/// name an empty folder under /tmp (removed with the object), and an /etc/pelta of the machine's
/// is hidden behind an empty tmpfs in a mount namespace of the run's own, where the system allows
/// one (as root). XDG_RUNTIME_DIR, where an owner of the radio listens for screens that attach,
/// is a folder of the run's own too, unless `runtimeDir` names one that several runs share.
class OwnSettingsPlaces {
 public:
  explicit OwnSettingsPlaces(std::string runtimeDir = {});
  /// Puts HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR into the environment and hides /etc/pelta;
  /// for the child, between fork and exec (the texts are made beforehand).
  void applyInChild() const;
  /// The HOME the run is given.
  const std::string& home() const { return home_.path(); }

 private:
  TempDir home_;
  std::string config_;
  std::string runtime_;
};

/// The xterm sequences of the keys the program knows.
namespace keys {
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kF1 = "\x1bOP", kF2 = "\x1bOQ", kF3 = "\x1bOR", kF4 = "\x1bOS";
inline constexpr std::string_view kF5 = "\x1b[15~", kF6 = "\x1b[17~", kF7 = "\x1b[18~";
inline constexpr std::string_view kF8 = "\x1b[19~", kF9 = "\x1b[20~", kF10 = "\x1b[21~";
inline constexpr std::string_view kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D", kPgUp = "\x1b[5~", kPgDn = "\x1b[6~";
inline constexpr std::string_view kAltS = "\x1bs";
}  // namespace keys

/// Console colour numbers (0 black, 1 blue, ... 14 yellow) as the xterm palette index that
/// a correct adapter selects for them (0 black, 4 blue, ... 11 bright yellow).
int ansiIndexOf(int consoleColour);

/// Appends the UTF-8 form of a Unicode code point.
void appendUtf8(std::string& out, std::uint32_t cp);

/// The code-page-437 byte whose glyph is the Unicode code point `cp`; -1 if none.
int cp437Of(std::uint32_t cp);

struct PeltaProcessAccess;

struct PeltaOptions {
  int rows = 25;
  int cols = 80;
  /// Contents of PELTA.PRM; std::nullopt writes no file at all.
  std::optional<std::string> parameterFile;
  /// The terminal type pelta is told (libvterm stands for an xterm whatever it says).
  std::string term = "xterm-256color";
  /// XDG_RUNTIME_DIR, shared by runs that attach to one another ("": one of the run's own).
  std::string runtimeDir = {};
  /// The arguments after the program's name.
  std::vector<std::string> args = {};
  /// What runs in pelta's place (a script that starts it, run as `bash PROGRAM ARGS`); "" pelta.
  std::string program = {};
};

class PeltaProcess {
 public:
  /// Starts pelta in `dir` (which must outlive the process) and returns at once.
  PeltaProcess(const TempDir& dir, const PeltaOptions& options);
  ~PeltaProcess();
  PeltaProcess(const PeltaProcess&) = delete;
  PeltaProcess& operator=(const PeltaProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// The HOME folder of its own the program runs with.
  const std::string& home() const { return settingsPlaces_.home(); }

  /// Feeds whatever the program wrote into the terminal; waits at most `slice` for the first byte.
  void pump(Millis slice = Millis(0));
  /// Pumps until `condition()` holds (true) or `deadline` has passed (false).
  bool waitFor(const std::function<bool()>& condition, Millis deadline = Millis(5000));
  /// Writes the bytes as the terminal would send them for typed keys.
  void send(std::string_view bytes);

  // The terminal's screen; rows and columns count from 1.
  /// The cell texts of `len` columns from (row, col), as UTF-8 (an empty cell reads as a blank).
  std::string text(int row, int col, int len) const;
  std::string rowText(int row) const { return text(row, 1, cols_); }
  /// The same cells mapped back to code page 437 bytes ('?' for a glyph outside it).
  std::string cp437(int row, int col, int len) const;
  /// The xterm palette index of the cell's foreground/background; -1 default, -2 RGB.
  int fg(int row, int col) const;
  int bg(int row, int col) const;
  bool bold(int row, int col) const;
  /// Cursor position as {row, col}.
  std::pair<int, int> cursor() const;
  bool cursorVisible() const { return cursorVisible_; }
  bool altScreen() const { return altScreen_; }
  /// Whether the program ever switched to the alternate screen.
  bool everAltScreen() const { return everAltScreen_; }
  /// True when some row of the screen contains `needle` (UTF-8).
  bool screenContains(std::string_view needle) const;
  /// The whole screen as text, one line a row, for failure messages.
  std::string dump() const;
  /// Every byte the program wrote so far.
  const std::string& output() const { return output_; }

  void kill(int sig);
  /// Pumps the terminal until the program has ended and its output is drained; returns the exit
  /// status (128 + signal for a signal), or -1 if it is still running at the deadline.
  int waitExit(Millis deadline = Millis(5000));
  bool exited() const { return exitStatus_.has_value(); }

  /// The pty's line settings before the program started, and now.
  const termios& termiosBefore() const { return before_; }
  termios termiosNow() const;

  /// user + system CPU time the process has used so far, from /proc/<pid>/stat, in seconds.
  double cpuSeconds() const;

 private:
  friend struct PeltaProcessAccess;
  void reap(bool block);
  int onSettermprop(int prop, int on);
  /// Ends a process the test left running (SIGTERM, then SIGKILL) and hands on what went wrong.
  void end();

  SanitizerLogs logs_{"pelta"};
  OwnSettingsPlaces settingsPlaces_;
  int master_ = -1;
  pid_t pid_ = -1;
  int pidfd_ = -1;  ///< reads as ready once the program has ended
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  bool everAltScreen_ = false;
  bool masterDone_ = false;
  std::optional<int> exitStatus_;
  termios before_{};
  std::string output_;
};

/// Two termios records agree on every mode flag and control character that a full-screen
/// program changes; returns a description of the first difference, or the empty text.
std::string termiosDifference(const termios& a, const termios& b);

/// Resident memory of a process in KiB (VmRSS of /proc/<pid>/status); -1 when it is gone.
long residentKiB(pid_t pid);

/// ESC, then ESC again once the exit confirmation's box is up (rows 19 to 21 carry
/// "PRESS ESCAPE TO EXIT PROGRAM"); the exit status, or -1 when the box or the end did not come.
int leaveWithEscEsc(PeltaProcess& p);

/// How the terminal differs from the way the program found it (line settings, normal screen,
/// visible cursor); the empty text when it was put back.
std::string terminalNotRestored(const PeltaProcess& p);

/// One line of radiosim's command log.
struct LoggedCommand {
  std::string stamp;  ///< the monotonic timestamp text; commands of one read share it
  std::string command;
};

/// radiosim on its own pty, reachable at <dir>/radio, logging to <dir>/cmd.log.
class RadioSim {
 public:
  /// Starts radiosim and returns once it has printed its pty path (the link then exists).
  RadioSim(const TempDir& dir, const std::vector<std::string>& extraArgs = {});
  ~RadioSim();
  RadioSim(const RadioSim&) = delete;
  RadioSim& operator=(const RadioSim&) = delete;

  /// The device path to put after COM= in PELTA.PRM.
  const std::string& linkPath() const { return link_; }
  std::vector<LoggedCommand> log() const;
  /// The logged commands alone, in order.
  std::vector<std::string> commands() const;
  /// Stops the process where it is (SIGSTOP): from then on the radio takes nothing and answers
  /// nothing, as a radio switched off. stop() ends it as usual.
  void freeze();
  /// Lets a frozen radiosim go on (SIGCONT): it reads what was sent meanwhile.
  void thaw();
  /// Sends `sig` and reaps the process; a radiosim that does not exit 0 on SIGTERM, or that left
  /// a sanitizer report, is a problem (see setProblemHandler).
  void stop(int sig = SIGTERM);

 private:
  SanitizerLogs logs_{"radiosim"};
  pid_t pid_ = -1;
  bool frozen_ = false;
  std::string link_;
  std::string logPath_;
};

/// A PELTA.PRM text with the given call sign, port device and colours A, B, C, D, E, I.
std::string parameterFile(const std::string& myCall, const std::string& port,
                          const std::vector<int>& colours = {14, 7, 7, 4, 14, 2});

}  // namespace e2e
