#include "control/memory_backup.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "control/command_line.h"
#include "control/program.h"
#include "control/screenless.h"
#include "core/errors.h"
#include "link/link.h"
#include "memory/memory_job_text.h"

namespace pelta {
namespace {

/// The job's presenter without a screen: a progress line on stderr when it is a terminal, the
/// outcome's lines on stdout and stderr.
class JobPrinter {
 public:
  explicit JobPrinter(bool progressShown) : progressShown_(progressShown) {}

  void show(const MemoryJob& job) {
    const MemoryJob::Progress now = job.progress();
    if (now.stage != shownStage_) {
      endProgress();
      shownStage_ = now.stage;
      if (now.stage == MemoryJob::Stage::kWrite) out(jobBackupLine(job.outcome()));
    }
    if (now.stage == MemoryJob::Stage::kRead) progress("Reading memories", now.done, now.total);
    if (now.stage == MemoryJob::Stage::kWrite) progress("Writing memories", now.done, now.total);
  }

  /// Prints how the job ended; the exit status for it.
  int report(const MemoryJob& job, const std::string& device) {
    endProgress();
    const JobReport lines = jobReport(job.outcome(), device);
    for (const std::string& line : lines.err) write(stderr, line);
    for (const std::string& line : lines.out) out(line);
    return job.outcome().success() ? 0 : 1;
  }

 private:
  static void write(std::FILE* stream, std::string_view text) {
    const std::string line = shownText(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
  }
  void out(std::string_view text) { write(stdout, text); }

  void progress(std::string_view what, int done, int total) {
    if (!progressShown_) return;
    constexpr int kCells = 10;
    const int filled = total > 0 ? done * kCells / total : kCells;
    const std::string line = "\r" + std::string(what) + " [" + std::string(filled, '#') +
                             std::string(kCells - filled, ' ') + "] " + std::to_string(done) + "/" +
                             std::to_string(total);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    progressUp_ = true;
  }
  void endProgress() {
    if (std::exchange(progressUp_, false)) std::fputs("\n", stderr);
  }

  bool progressShown_;
  bool progressUp_ = false;
  std::optional<MemoryJob::Stage> shownStage_;
};

/// How often a radio that has not yet answered at start-up is looked at again.
constexpr Millis kStartLook = 500;

}  // namespace

int runMemoryJob(const ScreenlessJob& spec) {
  JobPrinter printer(::isatty(STDERR_FILENO) == 1);
  // Both live in the program, which lives as long as runScreenless() runs: every use of them is
  // from within it.
  Program* program = nullptr;
  MemoryJob* job = nullptr;
  std::optional<int> status;  ///< once the job has ended and said so
  int signalled = 0;
  auto ended = [&](const std::string& device) {
    const int st = printer.report(*job, device);
    status = signalled ? signalled : st;
    program->leave([st = *status] { throw ProgramExit{st, false}; });
  };
  auto device = [&] { return Link::portDevice(program->settings().portText); };

  ScreenlessRun run;
  run.configFile = spec.configFile;
  run.options = spec.options;
  run.logEvents = false;
  run.failed = [&](const std::string& what) {
    // An error ends the program: the job says what it leaves behind.
    if (job && job->running()) return job->end(MemoryJob::Ending::kFatal, what);
    if (!status) std::fputs(("pelta: " + shownText(what) + "\n").c_str(), stderr);
  };
  run.signalStatus = [&](int sig) {
    signalled = 128 + sig;
    if (job && job->running()) job->end(MemoryJob::Ending::kSignal);
    return signalled;
  };
  run.prepare = [&](Program& p) {
    program = &p;
    job = &p.memoryJobs.start(spec.kind, spec.file, false);
    p.memoryJobs.setChanged([&] {
      printer.show(*job);
      if (!job->running() && !status) ended(device());
    });
    if (!job->running()) {
      ended("");  // the file cannot be read: said before anything is sent
      return;
    }
    // A radio that does not answer the start-up's identity query ends the job at its first
    // time-out, as the job's own queries do.
    p.pump.addTimerEvent(p.pump.now() + kStartLook, [&]() -> std::optional<Millis> {
      if (program->started() || !job->running()) return std::nullopt;
      if (program->exchange.ticks() == 0) return kStartLook;
      job->end(MemoryJob::Ending::kNoAnswer);
      return std::nullopt;
    });
  };
  const int runStatus = runScreenless(run);
  // Settings that cannot be used say so by their status, whatever the job reported.
  if (runStatus == kConfigStatus) return runStatus;
  return status.value_or(runStatus);
}

}  // namespace pelta
