/*
 * Prints a memory job as text: a progress bar redrawn in place on stderr, and whole lines on
 * either stream. The two may share a terminal, so out and err first end a bar that is up, and a
 * change of stage does too; progressUp_ and shownStage_ carry that between calls.
 */
#include "control/job_printer.h"

#include <cstdio>
#include <utility>

#include "control/command_line.h"
#include "memory/memory_job_text.h"

namespace pelta {

namespace {

void write(std::FILE* stream, std::string_view text) {
  const std::string line = shownText(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void JobPrinter::show(const MemoryJob& job) {
  const MemoryJob::Progress now = job.progress();
  // Tested before showProgress, which stores the new stage: after it the stages would match and
  // the backup line would never print.
  if (now.stage != shownStage_ && now.stage == MemoryJob::Stage::kWrite) {
    out(jobBackupLine(job.outcome()));
  }
  showProgress(now.stage, now.done, now.total);
}

void JobPrinter::showProgress(MemoryJob::Stage stage, int done, int total) {
  if (stage != shownStage_) {
    endProgress();
    shownStage_ = stage;
  }
  if (stage == MemoryJob::Stage::kRead) progress("Reading memories", done, total);
  if (stage == MemoryJob::Stage::kWrite) progress("Writing memories", done, total);
}

int JobPrinter::report(const MemoryJob::Outcome& outcome, const std::string& device) {
  const JobSummary lines = jobSummary(outcome, device);
  for (const std::string& line : lines.err) err(line);
  for (const std::string& line : lines.out) out(line);
  return outcome.success() ? 0 : 1;
}

void JobPrinter::out(std::string_view text) {
  endProgress();
  write(stdout, text);
}

void JobPrinter::err(std::string_view text) {
  endProgress();
  write(stderr, text);
}

void JobPrinter::progress(std::string_view what, int done, int total) {
  if (!progressShown_) return;
  constexpr int kCells = 10;
  // Rounded down: 7 of 20 gives 70 / 20 = 3 cells. A total of zero shows a full bar instead of
  // dividing by it.
  const int filled = total > 0 ? done * kCells / total : kCells;
  const std::string line = "\r" + std::string(what) + " [" + std::string(filled, '#') +
                           std::string(kCells - filled, ' ') + "] " + std::to_string(done) + "/" +
                           std::to_string(total);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  progressUp_ = true;
}

void JobPrinter::endProgress() {
  // Clearing the flag as it is read keeps a second call from adding an empty line.
  if (std::exchange(progressUp_, false)) std::fputs("\n", stderr);
}

}  // namespace pelta
