// S and O of the memory list: the radio's channels saved to a CHIRP CSV file, and a file's
// channels put back into the radio, as pelta --save-memories and --load-memories do, while the
// list stays up and the keys and the clients are served.
//
// S asks for the file's name (Enter alone takes memories-YYYYMMDD.csv in the current
// directory), reads every channel again and writes the file whole. O asks for the name, checks
// the whole file against the model the radio names (ID;), reads every channel again, says how
// many differ and asks "Write 12 channels? (Y/N)"; Y saves the radio's channels beside the file
// first, then writes only the channels that differ and reads each back. Nothing here waits: each
// step is a request with a completion, and the read is the list's background read.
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
  std::function<bool(const std::string&)> exists = fileExists;
  std::function<std::tm()> now = localNow;
  static std::tm localNow();
};

class MemoryListFiles {
 public:
  /// `submit` queues a request for the radio. The read goes through `reader` into `store`.
  MemoryListFiles(const MemoryStore& store, MemoryReader& reader,
                  std::function<void(RadioRequest)> submit, MemoryFileAccess files = {});
  ~MemoryListFiles();
  MemoryListFiles(const MemoryListFiles&) = delete;
  MemoryListFiles& operator=(const MemoryListFiles&) = delete;

  /// S and O: ask for the file's name.
  void save();
  void load();
  /// A name or a Y/N answer is asked for: every key goes to key().
  bool asking() const {
    return state_ == State::kSaveName || state_ == State::kLoadName || state_ == State::kConfirm;
  }
  /// The channels are being written: the list stays up until they are done.
  bool writing() const { return state_ == State::kWriting; }
  void key(const std::string& key);
  /// A key the list took: an outcome shown until then goes (true when one did).
  bool keyTaken() {
    const bool had = !outcome_.empty();
    outcome_.clear();
    return had;
  }
  /// The memory read went on.
  void progressChanged();

  /// The message line's text: the question with what was typed, the writes' progress, or the
  /// outcome; empty when there is nothing to say. At most 78 characters, printable ASCII.
  std::string messageText() const;
  /// Told whenever messageText() changes other than by a key.
  void setChanged(std::function<void()> f) { changed_ = std::move(f); }

 private:
  enum class State { kIdle, kSaveName, kLoadName, kIdentify, kRead, kConfirm, kWriting };
  void nameEntered();
  void identified(const Reply& reply);
  void readDone();
  void startWrites();
  void submitNext();
  void writesDone();
  void finish(std::string outcome);
  /// A completion that runs `f` only while this object is there.
  std::function<void(const Reply&)> guarded(std::function<void(const Reply&)> f);

  const MemoryStore& store_;
  MemoryReader& reader_;
  std::function<void(RadioRequest)> submit_;
  MemoryFileAccess files_;
  std::function<void()> changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  State state_ = State::kIdle;
  bool saving_ = false;  ///< the read is for a save, not a load
  std::string typed_, defaultName_, file_, fileText_, backup_;
  std::vector<MemoryChannel> fileChannels_;
  std::vector<ChannelRestore> changes_;
  MemoryStore scratch_;  ///< the writer's read-backs (the program's store gets them too)
  std::optional<RestoreWriter> writer_;
  std::string outcome_;
};

}  // namespace pelta
