#include "control/memory_backup.h"

#include <optional>
#include <utility>

#include "cat/commands.h"
#include "control/command_line.h"
#include "control/parameter_file.h"
#include "core/errors.h"
#include "core/event_pump.h"
#include "core/settings.h"
#include "link/link.h"
#include "memory/memory_job.h"
#include "memory/memory_job_text.h"
#include "memory/memory_reader.h"
#include "memory/memory_store.h"

namespace pelta {
namespace {

/// Ends the run with exit status 1 and this one line.
struct RunFailed {
  std::string what;
};

class MemoryRun {
 public:
  MemoryRun(const ScreenlessJob& job, BackupPlatform& platform)
      : job_(job),
        p_(platform),
        pump_(platform.clock, platform.waiter),
        link_(platform.port, pump_),
        reader_(store_) {
    auto deviceFailed = [this](const DeviceError& e) {
      if (failure_.empty()) failure_ = e.what();
    };
    pump_.setErrorRule(deviceFailed);
    link_.setErrorRule(deviceFailed);
    if (p_.wakeHook) pump_.setWakeHook(p_.wakeHook);
  }

  int run();

 private:
  /// The one wait of this mode: serves what `next` hands out until `finished` holds.
  void drive(const std::function<std::optional<RadioRequest>()>& next,
             const std::function<bool()>& finished);
  void serve(RadioRequest request);
  void open();
  /// Shows the job's progress as it goes, and names the backup once it is made.
  void showProgress(const MemoryJob& job);
  /// Prints how the job ended; the exit status.
  int report(const MemoryJob& job);

  void progress(std::string_view what, int done, int total);
  void endProgress();

  const ScreenlessJob& job_;
  BackupPlatform& p_;
  EventPump pump_;
  Link link_;
  MemoryStore store_;
  MemoryReader reader_;
  std::string device_;
  std::string failure_;
  std::optional<RadioRequest> resend_;
  bool progressUp_ = false;
  std::optional<MemoryJob::Stage> shownStage_;
};

void MemoryRun::drive(const std::function<std::optional<RadioRequest>()>& next,
                      const std::function<bool()>& finished) {
  for (;;) {
    if (!failure_.empty()) throw RunFailed{failure_};
    if (finished()) return;
    if (!link_.busy() && !link_.connecting()) {
      std::optional<RadioRequest> request = std::exchange(resend_, std::nullopt);
      if (!request) request = next();
      if (request) {
        serve(std::move(*request));
        continue;
      }
    }
    pump_.wait();
  }
}

void MemoryRun::serve(RadioRequest request) {
  if (request.wanted && !request.wanted()) return;
  int timer = 0;
  if (!request.prefix.empty()) {
    timer = pump_.addTimer(pump_.now() + kMemoryAnswerTimeoutMs, [this] { link_.timeOut(); });
  }
  const std::string command = request.command, prefix = request.prefix;
  Link::Rejected rejected;
  if (request.rejected) rejected = [told = request.rejected](const std::string&) { told(); };
  link_.start(
      command, prefix,
      [this, timer, request = std::move(request)](const Reply& reply) mutable {
        pump_.cancelTimer(timer);
        if (reply.kind == Reply::Kind::kTimeout && !request.resent) {
          // One answer lost on the line is asked for again; a second time-out is a silent radio.
          request.resent = true;
          resend_ = std::move(request);
          return;
        }
        if (request.done) request.done(reply);
      },
      std::move(rejected));
}

void MemoryRun::progress(std::string_view what, int done, int total) {
  if (!p_.progressShown) return;
  constexpr int kCells = 10;
  const int filled = total > 0 ? done * kCells / total : kCells;
  p_.err("\r" + std::string(what) + " [" + std::string(filled, '#') +
         std::string(kCells - filled, ' ') + "] " + std::to_string(done) + "/" +
         std::to_string(total));
  progressUp_ = true;
}

void MemoryRun::endProgress() {
  if (std::exchange(progressUp_, false)) p_.err("\n");
}

void MemoryRun::open() {
  bool opened = false;
  link_.openPort(device_, [&opened] { opened = true; });
  drive([] { return std::nullopt; }, [&opened] { return opened; });
}

void MemoryRun::showProgress(const MemoryJob& job) {
  const MemoryJob::Progress now = job.progress();
  if (now.stage != shownStage_) {
    endProgress();
    shownStage_ = now.stage;
    if (now.stage == MemoryJob::Stage::kWrite)
      p_.out(shownText(jobBackupLine(job.outcome())) + "\n");
  }
  if (now.stage == MemoryJob::Stage::kRead) progress("Reading memories", now.done, now.total);
  if (now.stage == MemoryJob::Stage::kWrite) progress("Writing memories", now.done, now.total);
}

int MemoryRun::report(const MemoryJob& job) {
  endProgress();
  const JobReport lines = jobReport(job.outcome(), device_);
  for (const std::string& line : lines.err) p_.err(shownText(line) + "\n");
  for (const std::string& line : lines.out) p_.out(shownText(line) + "\n");
  return job.outcome().success() ? 0 : 1;
}

int MemoryRun::run() {
  try {
    Settings settings;
    applyParameters(p_.readFile(p_.findSettings(job_.configFile)), settings);
    device_ = Link::portDevice(settings.portText);
  } catch (const FatalError& e) {
    p_.err("pelta: " + shownText(e.what()) + "\n");
    return 1;
  }
  MemoryFileAccess files{
      .read = p_.readFile, .write = p_.writeFile, .exists = p_.exists, .now = p_.localTime};
  MemoryJob job(job_.kind, job_.file, store_, reader_, false, std::move(files));
  if (!job.running()) return report(job);  // the file, before anything is sent
  reader_.setProgress([&job] { job.readProgressed(); });
  job.setChanged([this, &job] { showProgress(job); });
  try {
    try {
      open();  // a port another program holds is named here, before anything is sent
    } catch (const FatalError& e) {
      job.end(MemoryJob::Ending::kFatal, e.what());
      return report(job);
    }
    drive(
        [&]() {
          std::optional<RadioRequest> r = job.next();
          return r ? r : reader_.next();
        },
        [&job] { return !job.running(); });
  } catch (const RunFailed& e) {
    job.end(MemoryJob::Ending::kPortLost, e.what);
  } catch (const FatalError& e) {
    job.end(MemoryJob::Ending::kFatal, e.what());
  } catch (const ProgramExit& e) {
    // A signal: the run ends at once, saying what it did.
    job.end(MemoryJob::Ending::kSignal);
    report(job);
    return e.status;
  }
  return report(job);
}

}  // namespace

int runMemoryJob(const ScreenlessJob& job, BackupPlatform& platform) {
  MemoryRun run(job, platform);
  const int status = run.run();
  platform.port.close();
  return status;
}

}  // namespace pelta
