// A memory job: the radio's channels saved to a CHIRP CSV file, or a file's channels put back
// into the radio. The same job runs under the memory list (S and O) and without the screen
// (pelta --save-memories, --load-memories); only what shows its progress and outcome differs.
//
// Steps. A save asks the radio its model (ID;), reads every channel again (the memory read) and
// writes the file whole. A load reads the file, asks the model and checks every line against it,
// reads every channel again, plans the writes of the channels that differ, asks the operator
// when told to, saves what the radio holds beside the file (the backup), then writes each
// channel that differs and reads it back once, into the store the list shows. A saved file and
// a backup record every channel, the empty ones named in the header (chirp_csv.h), so that
// loading one empties what was empty.
//
// Principles of operation. Nothing here waits and no completion sends anything: the job is a
// source of requests that the main loop asks with next() when the radio is free and nothing
// more urgent waits (the operator's and the clients' requests and the status pass come first).
// The read goes through the program's MemoryReader, another such source. Progress and outcome
// are values (progress(), outcome()); whoever runs the job shows them.
//
// Every way the job ends is an Outcome that names what was written and where the backup is:
// done, a refused or a silent write, a fatal error, a signal, the exit question, the operator
// stopping it. A port that is lost fails its writes (the error rule beeps) and its queries time
// out: the job ends as for a silent radio.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/radio_request.h"
#include "memory/csv_file_io.h"
#include "memory/memory_reader.h"
#include "memory/memory_store.h"
#include "memory/restore_writer.h"

namespace pelta {

/// The file system and the time of day, so that tests can pin them.
struct MemoryFileAccess {
  std::function<std::string(const std::string&)> read = readTextFile;
  std::function<void(const std::string&, std::string_view, Existing)> write =
      [](const std::string& path, std::string_view text, Existing existing) {
        writeFileAtomically(path, text, existing);
      };
  /// Whether something is at a path (lstat: a dangling link takes the name too).
  std::function<bool(const std::string&)> exists = fileExists;
  std::function<std::tm()> now = localNow;
  static std::tm localNow();
};

class MemoryJob {
 public:
  enum class Kind { kSave, kLoad };

  /// Where the job is.
  enum class Stage {
    kIdentify,  ///< the radio is asked its model
    kRead,      ///< every channel read again
    kAsk,       ///< a load waits for the operator's answer (answer())
    kWrite,     ///< the channels that differ written and read back
    kEnded,
  };

  /// How it ended.
  enum class Ending {
    kSaved,          ///< the file written
    kMatches,        ///< the radio holds the file already: nothing to write
    kLoaded,         ///< every write done (some may not have taken: failed)
    kDeclined,       ///< the operator answered no
    kFileErrors,     ///< the file does not fit the radio: errors
    kFileFailed,     ///< a file could not be read or written: detail
    kNoAnswer,       ///< the radio did not answer ID
    kRefusedId,      ///< the radio rejected ID
    kReadStopped,    ///< the read ended on a time-out
    kReadRefused,    ///< channels the radio would not read: unread
    kBackupFailed,   ///< the backup could not be written: detail
    kWritesStopped,  ///< a read-back timed out: the radio fell silent
    kStopped,        ///< the operator stopped it
    kFatal,          ///< a fatal error ended the program: detail
    kSignal,         ///< a signal ended the program
    kExitQuestion,   ///< the operator left at the exit question
  };

  struct Outcome {
    Ending ending = Ending::kSaved;
    Kind kind = Kind::kSave;
    std::string file;
    std::string detail;                 ///< an error's own text
    std::vector<std::string> errors;    ///< the file's, line by line
    std::string backup;                 ///< the backup's path, once made ("" none)
    std::vector<int> written;           ///< channels whose first write went out
    std::vector<int> verified;          ///< channels read back as in the file
    std::vector<MemoryChannel> failed;  ///< still differing after their last write, as read
    std::vector<MemoryChannel> wanted;  ///< what the failed ones should hold, in the same order
    std::vector<int> unchanged;         ///< the file's channels the radio held already
    std::vector<int> keptEmpty;         ///< the file's empty channels, empty already
    std::vector<int> unread;            ///< channels the radio would not read
    int channelsInFile = 0;
    int saved = 0;      ///< channels in a saved file
    int readSoFar = 0;  ///< channels read when the read stopped
    bool success() const {
      return ending == Ending::kSaved || ending == Ending::kMatches ||
             (ending == Ending::kLoaded && failed.empty());
    }
  };

  struct Progress {
    Stage stage = Stage::kIdentify;
    int done = 0, total = 0;  ///< channels read of 100, or written of those that differ
  };

  /// `ask`: a load waits at kAsk for answer() before it writes (the list asks the operator);
  /// without, it goes straight on. The file is read at once (a load).
  MemoryJob(Kind kind, std::string file, MemoryStore& store, MemoryReader& reader, bool ask,
            MemoryFileAccess files = {});
  ~MemoryJob();
  MemoryJob(const MemoryJob&) = delete;
  MemoryJob& operator=(const MemoryJob&) = delete;

  /// The job's next request, when one is due and none of its own is at the radio.
  std::optional<RadioRequest> next();
  /// The memory read went on (the reader's progress).
  void readProgressed();
  /// The operator's answer at kAsk.
  void answer(bool write);
  /// Stops the job: before the writes at once, during them once the channel being written is
  /// written and read back.
  void stop();
  /// Ends the job at once for `why` (a fatal error, a signal, the exit question).
  void end(Ending why, std::string detail = {});

  bool running() const { return stage_ != Stage::kEnded; }
  /// The operator asked to stop and the job is finishing the channel it writes.
  bool stopping() const { return stopping_; }
  Kind kind() const { return kind_; }
  const std::string& file() const { return file_; }
  Progress progress() const;
  /// What the job did so far: once ended, how it ended.
  const Outcome& outcome() const { return outcome_; }
  /// At kAsk: the channels that differ.
  int differing() const { return static_cast<int>(changes_.size()); }

  /// Told whenever progress() or the stage changes; at kWrite's start the backup is named.
  void setChanged(std::function<void()> f) { changed_ = std::move(f); }

 private:
  void identified(const Reply& reply);
  void readDone();
  void startWrites();
  void writesDone();
  void finish(Ending ending, std::string detail = {});
  void changed();
  void takeWriter();
  /// A completion that runs `f` only while the job is there (a request may outlive it).
  std::function<void(const Reply&)> guarded(std::function<void(const Reply&)> f);

  Kind kind_;
  std::string file_;
  MemoryStore& store_;
  MemoryReader& reader_;
  bool ask_;
  MemoryFileAccess files_;
  std::function<void()> changed_;

  Stage stage_ = Stage::kIdentify;
  bool identityAsked_ = false;
  bool stopping_ = false;
  std::string fileText_;
  std::vector<MemoryChannel> fileChannels_;
  std::vector<ChannelRestore> changes_;
  std::optional<RestoreWriter> writer_;
  Outcome outcome_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelta

namespace pelta {

/// The program's one memory job at a time. It is the program's, not the list's, so that it
/// outlives the list that started it and its end is told also when the program ends under it.
class MemoryJobSlot {
 public:
  MemoryJobSlot(MemoryStore& store, MemoryReader& reader) : store_(store), reader_(reader) {}

  /// Starts a job (one that ended goes); none may be running.
  MemoryJob& start(MemoryJob::Kind kind, std::string file, bool ask);
  /// The job running or the last one ended; nullptr before the first.
  MemoryJob* job() { return job_.get(); }
  const MemoryJob* job() const { return job_.get(); }
  bool running() const { return job_ && job_->running(); }
  /// The running job's next request (the main loop's source).
  std::optional<RadioRequest> next() { return running() ? job_->next() : std::nullopt; }
  /// The memory read went on.
  void readProgressed() {
    if (running()) job_->readProgressed();
  }
  /// Told whenever the job's progress or stage changes.
  void setChanged(std::function<void()> f) { changed_ = std::move(f); }

  /// The files the jobs read and write (tests pin the time of day).
  MemoryFileAccess files;

 private:
  MemoryStore& store_;
  MemoryReader& reader_;
  std::function<void()> changed_;
  std::unique_ptr<MemoryJob> job_;
};

}  // namespace pelta
