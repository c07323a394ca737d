#include "control/attached_job.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "core/errors.h"
#include "memory/chirp_csv.h"
#include "memory/memory_job_text.h"

namespace pelta {

namespace {

std::string stageName(MemoryJob::Stage stage) {
  return stage == MemoryJob::Stage::kRead    ? "read"
         : stage == MemoryJob::Stage::kWrite ? "write"
                                             : "";
}

}  // namespace

AttachedJob::AttachedJob(int id, int fd, EventPump& pump, const attach::Hello& hello, int pid,
                         OwnerSide& owner)
    : id_(id),
      link_(fd, pump, [this](attach::Message m) { return take(std::move(m)); }),
      owner_(owner),
      kind_(hello.kind == "load" ? MemoryJob::Kind::kLoad : MemoryJob::Kind::kSave) {
  if (auto it = hello.values.find("file"); it != hello.values.end()) file_ = it->second;
  holder_ = std::string("pelta ") +
            (kind_ == MemoryJob::Kind::kLoad ? "--load-memories " : "--save-memories ") + file_ +
            " (pid " + std::to_string(pid) + ")";
  if (owner_.memoryJobs.running()) {
    const std::string& who =
        owner_.jobHolder.empty() ? "the memory list on pelta's screen" : owner_.jobHolder;
    link_.end(1, "the memory job of " + who + ": wait");
    return;
  }
  if (file_.empty()) {
    link_.end(1, "no memory file named");
    return;
  }
  link_.send(attach::MessageType::kWelcome, std::to_string(::getpid()) + " " + owner_.device);
  owner_.jobHolder = holder_;  // taken now: the file may take a while to come
  if (kind_ == MemoryJob::Kind::kLoad) {
    waiting_ = Waiting::kFile;
  } else {
    start();
  }
}

AttachedJob::~AttachedJob() {
  // A face that vanished mid-job: the job ends as if its operator had stopped it.
  MemoryJob* job = std::exchange(job_, nullptr);  // nothing more is told to this face
  if (job && owner_.memoryJobs.job() == job && job->running()) {
    job->end(MemoryJob::Ending::kStopped);
  }
  if (owner_.jobHolder == holder_) owner_.jobHolder.clear();
}

bool AttachedJob::take(attach::Message m) {
  using attach::MessageType;
  if (m.type == MessageType::kText && (waiting_ == Waiting::kFile)) {
    if (text_.size() + m.body.size() > kMaxFile) return false;
    text_ += m.body;
    return true;
  }
  if (waiting_ == Waiting::kFile &&
      (m.type == MessageType::kFileRead || m.type == MessageType::kFileFailed)) {
    if (m.type == MessageType::kFileRead) {
      files_->loadText = std::move(text_);
    } else {
      files_->loadError = m.body;
    }
    waiting_ = Waiting::kNothing;
    start();
    return true;
  }
  if (m.type == MessageType::kWritten &&
      (waiting_ == Waiting::kBackup || waiting_ == Waiting::kSave)) {
    const bool ok = m.body.rfind("ok ", 0) == 0;
    const std::string rest = m.body.substr(std::min<std::size_t>(m.body.size(), ok ? 3 : 6));
    const Waiting was = std::exchange(waiting_, Waiting::kNothing);
    if (was == Waiting::kBackup) {
      // The backup is on the face's disk (or could not be written): only now may writes begin.
      if (ok) {
        files_->backupName = rest;
      } else {
        files_->backupError = rest;
      }
      if (job_ && job_->running()) job_->answer(true);
      return true;
    }
    MemoryJob::Outcome outcome = job_->outcome();
    if (!ok) {
      outcome.ending = MemoryJob::Ending::kFileFailed;
      outcome.detail = rest;
    }
    report(outcome);
    return true;
  }
  return false;  // nothing else comes from a job's face
}

void AttachedJob::start() {
  // The job's files are the face's: read from what it sent, written by sending them back.
  const std::shared_ptr<Files> files = files_;
  MemoryFileAccess access;
  access.read = [files](const std::string&) -> std::string {
    if (files->loadError) throw FatalError(*files->loadError);
    return files->loadText;
  };
  access.write = [files](const std::string&, std::string_view text, Existing existing) {
    if (existing == Existing::kReplace) {
      files->saveText = std::string(text);  // the face writes it once the job has ended
      return;
    }
    if (files->backupError) throw FatalError(*files->backupError);
  };
  // The backup's name is the one the face found free; the time is the one it was told.
  access.exists = [files](const std::string& path) {
    return !files->backupName.empty() && path != files->backupName;
  };
  access.now = [files] { return files->at; };
  const MemoryFileAccess saved = owner_.memoryJobs.files;
  owner_.memoryJobs.files = access;
  job_ = &owner_.memoryJobs.start(kind_, file_, kind_ == MemoryJob::Kind::kLoad);
  owner_.memoryJobs.files = saved;
  jobChanged();
}

void AttachedJob::jobChanged() {
  if (!job_ || owner_.memoryJobs.job() != job_ || gone()) return;
  const MemoryJob::Progress now = job_->progress();
  if (now.stage != shownStage_ && now.stage == MemoryJob::Stage::kWrite) {
    link_.send(attach::MessageType::kOutput, jobBackupLine(job_->outcome()));
  }
  const std::string stage = stageName(now.stage);
  if (!stage.empty() &&
      (now.stage != shownStage_ || now.done != shown_.done || now.total != shown_.total)) {
    link_.send(attach::MessageType::kProgress,
               stage + " " + std::to_string(now.done) + " " + std::to_string(now.total));
  }
  shownStage_ = now.stage;
  shown_ = now;
  if (now.stage == MemoryJob::Stage::kAsk && !asked_) {
    // What the radio holds goes to the face as the backup (every channel, as the job writes
    // it); the writes wait for its word.
    asked_ = true;
    files_->at = MemoryFileAccess::localNow();
    char at[64];
    std::snprintf(at, sizeof at, "backup %d %d %d %d %d %d", files_->at.tm_year + 1900,
                  files_->at.tm_mon + 1, files_->at.tm_mday, files_->at.tm_hour, files_->at.tm_min,
                  files_->at.tm_sec);
    waiting_ = Waiting::kBackup;
    link_.sendText(writeChirpCsv(owner_.memoryStore.knownChannels()),
                   attach::MessageType::kWriteFile, at);
    return;
  }
  if (!job_->running()) finish();
}

void AttachedJob::finish() {
  if (waiting_ != Waiting::kNothing) return;
  if (job_->outcome().ending == MemoryJob::Ending::kSaved && files_->saveText) {
    waiting_ = Waiting::kSave;
    link_.sendText(*files_->saveText, attach::MessageType::kWriteFile, "save");
    return;
  }
  report(job_->outcome());
}

void AttachedJob::report(const MemoryJob::Outcome& outcome) {
  const JobSummary lines = jobSummary(outcome, owner_.device);
  for (const std::string& line : lines.err) link_.send(attach::MessageType::kError, line);
  for (const std::string& line : lines.out) link_.send(attach::MessageType::kOutput, line);
  if (owner_.jobHolder == holder_) owner_.jobHolder.clear();
  link_.end(outcome.success() ? 0 : 1, "");
}

void AttachedJob::end(const std::string& line) {
  if (job_ && owner_.memoryJobs.job() == job_ && job_->running()) {
    job_->end(MemoryJob::Ending::kFatal, line);
    if (!gone()) report(job_->outcome());
    return;
  }
  link_.end(1, line);
}

}  // namespace pelta
