/*
 * Drives one save or load as a chain of stages in which each step is started by the reply or
 * progress call that ended the one before. The main loop pulls requests through next(), replies
 * come back through guarded completions, and the reader's progress arrives at readProgressed().
 * Both kinds share the identify and read stages and part in readDone(), where a save writes its
 * file and a load plans, asks if told to, backs up and hands the changes to the writer. Every
 * ending goes through finish().
 */
#include "memory/memory_job.h"

#include <memory>
#include <utility>

#include "cat/commands.h"
#include "cat/models.h"
#include "core/errors.h"
#include "link/link.h"
#include "memory/chirp_csv.h"
#include "memory/restore_plan.h"

namespace pelta {

std::tm MemoryFileAccess::localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

MemoryJob::MemoryJob(Kind kind, std::string file, MemoryStore& store, MemoryReader& reader,
                     bool ask, MemoryFileAccess files)
    : kind_(kind),
      file_(std::move(file)),
      store_(store),
      reader_(reader),
      ask_(ask),
      files_(std::move(files)) {
  outcome_.kind = kind_;
  outcome_.file = file_;
  // A load reads its file here, so a file that cannot be read ends the job before the radio is
  // asked anything. No listener is set yet at this point, so whoever creates the job must look at
  // running().
  if (kind_ == Kind::kSave) return;
  try {
    fileText_ = files_.read(file_);
  } catch (const FatalError& e) {
    finish(Ending::kFileFailed, e.what());
  }
}

MemoryJob::~MemoryJob() {
  *alive_ = false;
}

// The flag is shared with each completion, so it outlives the job. A reply that arrives after the
// destructor finds it false, and `f`, which holds `this`, is not run.
std::function<void(const Reply&)> MemoryJob::guarded(std::function<void(const Reply&)> f) {
  return [alive = alive_, f = std::move(f)](const Reply& reply) {
    if (*alive) f(reply);
  };
}

std::optional<RadioRequest> MemoryJob::next() {
  // The exchange lets the question out once; until its reply moves the stage on, later calls
  // return nothing.
  if (stage_ == Stage::kIdentify && !std::exchange(identityAsked_, true)) {
    // A load's file is checked against the model the radio names; a save begins by knowing
    // that a radio answers.
    return RadioRequest{.query = cat::askIdentity(),
                        .done = guarded([this](const Reply& r) { identified(r); }),
                        .rejected = [] {},
                        .resend = false};
  }
  if (stage_ != Stage::kWrite) return std::nullopt;
  std::optional<RadioRequest> request = writer_->next();
  if (!request) return std::nullopt;
  request->done = guarded([this, done = std::move(request->done)](const Reply& reply) {
    // The writer's own completion runs first, so that the counts taken below include this reply.
    done(reply);
    if (stage_ != Stage::kWrite) return;  // ended meanwhile (a signal, the exit question)
    takeWriter();
    changed();  // the last channel's count too, before the outcome
    // The listener called by changed() may have stopped or ended the job, so the stage is tested
    // again before the writes are closed.
    if (stage_ == Stage::kWrite && (!writer_->writing() || writer_->stopped())) writesDone();
  });
  return request;
}

void MemoryJob::identified(const Reply& reply) {
  if (stage_ != Stage::kIdentify) return;
  if (reply.kind == Reply::Kind::kTimeout) return finish(Ending::kNoAnswer);
  if (reply.kind == Reply::Kind::kRejected) return finish(Ending::kRefusedId);
  if (kind_ == Kind::kSave) {
    stage_ = Stage::kRead;
    reader_.readAgain();  // what the radio holds now, front-panel stores included
    return changed();
  }
  CsvResult result = readChirpCsv(fileText_, file_, cat::modelOfIdentity(reply.text));
  if (!result.errors.empty()) {
    outcome_.errors = std::move(result.errors);
    return finish(Ending::kFileErrors);
  }
  fileChannels_ = std::move(result.channels);
  outcome_.channelsInFile = static_cast<int>(fileChannels_.size());
  // Set before the read begins, because readProgressed() ignores calls in any other stage.
  stage_ = Stage::kRead;
  reader_.readAgain();
  changed();
}

void MemoryJob::readProgressed() {
  if (stage_ != Stage::kRead) return;
  changed();
  if (stage_ == Stage::kRead && !reader_.reading()) readDone();
}

void MemoryJob::readDone() {
  outcome_.readSoFar = store_.channelsKnown();
  if (reader_.stopped()) return finish(Ending::kReadStopped);
  // One unknown channel is enough to end the job: with only channel 37 unread, `unread` is {37}
  // and neither a file nor the radio is written.
  for (int c = 0; c < kMemoryChannelCount; ++c) {
    if (!store_.known(c)) outcome_.unread.push_back(c);
  }
  if (!outcome_.unread.empty()) return finish(Ending::kReadRefused);
  if (kind_ == Kind::kSave) {
    // Every channel, the empty ones named as such: loading the file puts each back as it was.
    try {
      files_.write(file_, writeChirpCsv(store_.knownChannels()), Existing::kReplace);
    } catch (const FatalError& e) {
      return finish(Ending::kFileFailed, e.what());
    }
    // Counts the used channels only, though the file records the empty ones too: 12 used channels
    // give 12.
    outcome_.saved = static_cast<int>(store_.usedChannels().size());
    return finish(Ending::kSaved);
  }
  std::vector<MemoryChannel> present;
  for (int c = 0; c < kMemoryChannelCount; ++c) present.push_back(store_.channel(c));
  RestorePlan plan = planRestore(present, fileChannels_);
  outcome_.unchanged = std::move(plan.unchanged);
  outcome_.keptEmpty = std::move(plan.keptEmpty);
  if (plan.changes.empty()) return finish(Ending::kMatches);
  changes_ = std::move(plan.changes);
  if (!ask_) return startWrites();
  stage_ = Stage::kAsk;
  changed();
}

void MemoryJob::answer(bool write) {
  if (stage_ != Stage::kAsk) return;
  if (!write) return finish(Ending::kDeclined);
  startWrites();
}

void MemoryJob::startWrites() {
  try {
    // The backup comes before the writer exists, so a failure here ends the job with the radio's
    // channels unchanged.
    const std::string backup = freeBackupName(file_, files_.now(), files_.exists);
    files_.write(backup, writeChirpCsv(store_.knownChannels()), Existing::kKeep);
    outcome_.backup = backup;
  } catch (const FatalError& e) {
    return finish(Ending::kBackupFailed, e.what());
  }
  // The read-backs go into the program's store: what the list shows is what was read back.
  writer_.emplace(std::move(changes_), store_);
  stage_ = Stage::kWrite;
  changed();
  // With nothing under way no reply would come to end the job, so it is ended here.
  if (!writer_->writing()) writesDone();
}

// Replaces the earlier results instead of adding to them, so it can run after each reply and again
// at the end.
void MemoryJob::takeWriter() {
  const RestoreWriter& w = *writer_;
  outcome_.written = w.written();
  outcome_.verified = w.verified();
  outcome_.failed = w.failed();
  outcome_.wanted.clear();
  for (const MemoryChannel& c : w.failed()) outcome_.wanted.push_back(w.wanted(c.number));
}

void MemoryJob::writesDone() {
  takeWriter();
  if (writer_->stopped()) return finish(Ending::kWritesStopped);
  // A stop that cut nothing off still ends as kLoaded.
  finish(stopping_ && writer_->cut() ? Ending::kStopped : Ending::kLoaded);
}

void MemoryJob::stop() {
  if (!running()) return;
  if (stage_ != Stage::kWrite) return finish(Ending::kStopped);
  stopping_ = true;
  writer_->stopAfterChannel();
  if (!writer_->writing()) return writesDone();
  changed();
}

// Does nothing once the job has ended, so the first ending stands.
void MemoryJob::end(Ending why, std::string detail) {
  if (!running()) return;
  if (writer_) takeWriter();
  finish(why, std::move(detail));
}

// Callers fill in the other outcome fields first, since the listener called here already sees the
// job as ended.
void MemoryJob::finish(Ending ending, std::string detail) {
  stage_ = Stage::kEnded;
  outcome_.ending = ending;
  outcome_.detail = std::move(detail);
  changed();
}

MemoryJob::Progress MemoryJob::progress() const {
  switch (stage_) {
    case Stage::kRead:
      return {stage_, reader_.done(), MemoryReader::total()};
    case Stage::kWrite:
      return {stage_, writer_->done(), writer_->total()};
    case Stage::kAsk:
      return {stage_, 0, differing()};
    default:
      return {stage_, 0, 0};
  }
}

void MemoryJob::changed() {
  if (changed_) changed_();
}

}  // namespace pelta

namespace pelta {

MemoryJob& MemoryJobSlot::start(MemoryJob::Kind kind, std::string file, bool ask) {
  job_ = std::make_unique<MemoryJob>(kind, std::move(file), store_, reader_, ask, files);
  job_->setChanged([this] {
    if (changed_) changed_();
  });
  return *job_;
}

}  // namespace pelta
