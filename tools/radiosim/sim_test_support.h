// Test helpers: the radiosim binary as a child process, a controller's end of its pty, and a
// bounded run of another program. Every wait has a deadline; none sleeps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace radiosim::testing {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// Runs radiosim with `args`; the destructor stops it (SIGTERM, then SIGKILL after a deadline).
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  /// The next line radiosim prints (a pty path), or nothing by the deadline.
  std::optional<std::string> readLine(milliseconds timeout = milliseconds(5000));

  /// Sends SIGTERM and waits for the exit status (-1 when it did not end by the deadline).
  int terminate(milliseconds timeout = milliseconds(5000));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

/// The controller's end of the pty: raw, non-blocking.
class Port {
 public:
  explicit Port(const std::string& path);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  bool ok() const { return fd_ >= 0; }
  void write(const std::string& bytes);

  /// Reads until `bytes` holds `want` (true) or the deadline passes (false). Every read's size
  /// goes to `readSizes` when given.
  bool readUntil(const std::string& want, std::string& bytes, milliseconds timeout,
                 std::vector<std::size_t>* readSizes = nullptr);

  /// Reads until at least `count` bytes are in `bytes`.
  bool readCount(std::size_t count, std::string& bytes, milliseconds timeout);

  /// Everything that arrives within `window` (for checking that nothing comes).
  std::string readFor(milliseconds window);

  /// True once the other side hangs up (POLLHUP, or a read giving EIO or 0), before the deadline.
  bool waitHangup(milliseconds timeout);

 private:
  int fd_ = -1;
};

/// Opens `path`, writes `command` and returns what came back up to and including the first ";"
/// (or what came by the deadline), for asking the radio directly between two client runs.
std::string askOnce(const std::string& path, const std::string& command,
                    milliseconds timeout = milliseconds(5000));

/// Runs a program with stdout captured, killing it at the deadline (status -1).
using RunResult = pelta::testing::ProgramRun;
using pelta::testing::runProgram;

/// True when `name` is an executable on PATH.
bool onPath(const std::string& name);

/// A fresh path in a temporary directory for this test run.
std::string tempPath(const std::string& name);

}  // namespace radiosim::testing
