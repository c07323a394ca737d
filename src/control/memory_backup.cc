#include "control/memory_backup.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "control/command_line.h"
#include "control/job_printer.h"
#include "control/program.h"
#include "control/screenless.h"
#include "core/errors.h"
#include "link/link.h"
#include "memory/memory_job_text.h"

namespace pelta {

int runMemoryJob(const ScreenlessJob& spec) {
  JobPrinter printer(::isatty(STDERR_FILENO) == 1);
  // Both live in the program, which lives as long as runScreenless() runs: every use of them is
  // from within it.
  Program* program = nullptr;
  MemoryJob* job = nullptr;
  std::optional<int> status;  ///< once the job has ended and said so
  int signalled = 0;
  auto ended = [&](const std::string& device) {
    const int st = printer.report(job->outcome(), device);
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
    job = &p.owner().startMemoryJob(spec.kind, spec.file, [&] {
      printer.show(*job);
      if (!job->running() && !status) ended(device());
    });
    // The file cannot be read: said before anything is sent.
    if (!job->running()) ended("");
  };
  const int runStatus = runScreenless(run);
  // Settings that cannot be used say so by their status, whatever the job reported.
  if (runStatus == kConfigExitCode) return runStatus;
  return status.value_or(runStatus);
}

}  // namespace pelta
