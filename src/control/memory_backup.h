// The memory backup and restore without the screen: `pelta --save-memories FILE` reads every
// channel into a CHIRP CSV file, `pelta --load-memories FILE` puts a file's channels into the
// radio. It runs on the program's own event pump and link, with a small main loop of its own:
// the one place that waits in this mode. No terminal is needed; stderr shows progress when it is
// a terminal, stdout a one-line summary.
//
// A load checks the whole file before anything is written, saves what the radio holds beside
// FILE first (FILE's name, ".backup-YYYYMMDD-HHMMSS.csv"), writes only the channels that
// differ, reads every write back and writes a channel that differs once more. Channels the
// file does not name are left as they are.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/serial_port.h"
#include "core/waiter.h"
#include "memory/csv_file_io.h"
#include "memory/memory_job.h"

namespace pelta {

/// What the command line asks for.
struct ScreenlessJob {
  MemoryJob::Kind kind = MemoryJob::Kind::kSave;
  std::string file;        ///< the memory file to write or read
  std::string configFile;  ///< --config's file; empty: the usual places
};

/// What the run works on: the real adapters in main(), fakes in tests.
struct BackupPlatform {
  Clock& clock;
  Waiter& waiter;
  SerialPort& port;
  /// Reads a whole file; throws FatalError when it cannot.
  std::function<std::string(const std::string& name)> readFile;
  /// The settings file to read (findConfigFile() of the usual places, or --config's file).
  std::function<std::string(const std::string& chosen)> findSettings;
  /// Writes a whole file as writeFileAtomically() does; throws FatalError when it cannot.
  std::function<void(const std::string& path, std::string_view text, Existing existing)> writeFile;
  /// Whether something is at a path (a backup name already taken).
  std::function<bool(const std::string& path)> exists;
  /// The local time now.
  std::function<std::tm()> localTime;
  /// Standard output and standard error, as written (already safe to show).
  std::function<void(std::string_view)> out, err;
  /// Standard error is a terminal: the progress line is drawn there.
  bool progressShown = false;
  /// Called after every wake-up of the pump (signals): may throw ProgramExit.
  std::function<void()> wakeHook;
};

/// How long an answer may take before the query is asked once more, and then given up on.
inline constexpr Millis kMemoryAnswerTimeoutMs = 2000;

/// Runs the job. Returns the exit status: 0 done, 1 any failure (each said in one line on err),
/// 128 + signal when one ended it (after saying what was written).
int runMemoryJob(const ScreenlessJob& job, BackupPlatform& platform);

}  // namespace pelta
