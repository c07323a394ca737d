// What a memory job's progress and outcome say, in the two places they are shown: the memory
// list's message line (one line of at most 78 characters) and the screenless run's output
// (whole lines, the errors on stderr). Both are made here from the same values, with the same
// words for the same outcome: the message line's form leaves out what does not fit.
#pragma once

#include <string>
#include <vector>

#include "memory/memory_job.h"

namespace pelta {

/// The progress: "Reading memories 40/100", "Writing memories 7/30"; "" while nothing counts.
std::string jobProgressText(const MemoryJob::Progress& progress);

/// What a key the job makes wait is answered: "Wait: writing memories 7/30".
std::string jobWaitText(const MemoryJob::Progress& progress);

/// The question ESC asks while the job runs.
std::string jobStopQuestion(const MemoryJob& job);

/// The question before a load writes: "12 channels differ from FILE. Write 12 channels? (Y/N)"
/// (without the file's name when it does not fit the message line).
std::string jobWriteQuestion(const MemoryJob& job);

/// The outcome on the message line: printable ASCII, at most 78 characters.
std::string jobOutcomeLine(const MemoryJob::Outcome& outcome);

/// The outcome as the screenless run prints it: `out` for standard output, `err` for standard
/// error (each a whole line without its newline; the run's own lines begin "pelta: ").
/// `device` names the radio's port in what it says of the radio.
struct JobSummary {
  std::vector<std::string> out, err;
};
JobSummary jobSummary(const MemoryJob::Outcome& outcome, const std::string& device);

/// The screenless run's line once the backup is made (before the first write).
std::string jobBackupLine(const MemoryJob::Outcome& outcome);

}  // namespace pelta
