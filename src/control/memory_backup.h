// The memory backup and restore without the screen: `pelta --save-memories FILE` reads every
// channel into a CHIRP CSV file, `pelta --load-memories FILE` puts a file's channels into the
// radio. It is the program without its screen (control/screenless.h) running the memory job
// (memory/memory_job.h) that the memory list's S and O run, and then ending: the same loop,
// requests, time-outs, status pass and probe. No terminal is needed; stderr shows progress
// when it is a terminal, stdout a one-line summary, stderr what went wrong.
//
// A load checks the whole file before anything is written, saves what the radio holds beside
// FILE first (FILE's name, ".backup-YYYYMMDD-HHMMSS.csv"), writes only the channels that
// differ, reads every write back and writes a channel that differs once more. Channels the
// file does not name are left as they are. Every way the run ends names what was written and
// where the backup is.
#pragma once

#include <string>

#include "control/command_line.h"
#include "memory/memory_job.h"

namespace pelta {

/// What the command line asks for.
struct ScreenlessJob {
  MemoryJob::Kind kind = MemoryJob::Kind::kSave;
  std::string file;         ///< the memory file to write or read
  std::string configFile;   ///< --config's file; empty: the usual places
  SettingsOptions options;  ///< what the command line sets over it
};

/// Runs the job on the real adapters. Returns the exit status: 0 done, 1 any failure (each said
/// in one line on stderr), 78 for settings that cannot be used, 128 + signal when one ended it
/// (after saying what was written).
int runMemoryJob(const ScreenlessJob& job);

}  // namespace pelta
