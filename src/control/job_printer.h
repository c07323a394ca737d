// A memory job's presenter without a screen: a progress line on stderr when it is a terminal,
// the outcome's lines on stdout and stderr. The screenless job uses it with the job itself, an
// attached one with what its owner tells of the job.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "memory/memory_job.h"

namespace pelta {

class JobPrinter {
 public:
  explicit JobPrinter(bool progressShown) : progressShown_(progressShown) {}

  /// The job's progress as it goes (the backup line as the writes begin).
  void show(const MemoryJob& job);
  /// The progress line of `stage`; a stage that changed ends the last one's line.
  void showProgress(MemoryJob::Stage stage, int done, int total);
  /// Prints how the job ended; the exit status for it.
  int report(const MemoryJob::Outcome& outcome, const std::string& device);
  /// One line on stdout or stderr, after the progress line.
  void out(std::string_view text);
  void err(std::string_view text);

 private:
  void progress(std::string_view what, int done, int total);
  void endProgress();

  bool progressShown_;
  bool progressUp_ = false;
  std::optional<MemoryJob::Stage> shownStage_;
};

}  // namespace pelta
