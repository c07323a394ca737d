// S and O of the memory list: the radio's channels saved to a CHIRP CSV file, and a file's
// channels put back into the radio, by the program's memory job (memory/memory_job.h) while the
// list stays up and the keys and the clients are served.
//
// S asks for the file's name (Enter alone takes memories-YYYYMMDD.csv in the current
// directory); the job reads every channel again and writes the file whole. O asks for the name;
// the job checks the whole file against the model the radio names (ID;) and reads every channel
// again, then the list asks "Write 12 channels? (Y/N)"; on Y the job saves the radio's channels
// beside the file first, then writes only the channels that differ and reads each back. The
// name prompt and the questions are modes of their own, over the list. A name that begins with
// ~ or ~/ is in the home folder, as a shell has it.
#pragma once

#include <functional>
#include <string>

#include "core/settings.h"
#include "memory/memory_job.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"
#include "screen/yes_no_question.h"

namespace pelta {

/// `typed` with a leading "~" or "~/" meaning `home` ($HOME), as a shell expands it; as it is
/// when it begins otherwise ("~user/" included) or when `home` is not an absolute path.
std::string inHomeFolder(const std::string& typed, const char* home);

class MemoryListFiles {
 public:
  MemoryListFiles(const Settings& settings, Ui& ui, ModeStack& modes, MemoryJobSlot& jobs);
  MemoryListFiles(const MemoryListFiles&) = delete;
  MemoryListFiles& operator=(const MemoryListFiles&) = delete;

  /// S and O: the name prompt opens; Enter starts the job.
  void save();
  void load();
  /// ESC while the job runs: asks whether to stop it.
  void askStop();
  /// The job's stage or progress changed: the question before the writes opens, a stop
  /// question that no longer applies goes.
  void jobChanged();
  /// Told once a job the list started has ended (its outcome is to be shown).
  void setEnded(std::function<void(const MemoryJob::Outcome&)> f) { ended_ = std::move(f); }

 private:
  void askName(MemoryJob::Kind kind, const std::string& prompt);
  void start(MemoryJob::Kind kind, const std::string& typed);

  const Settings& settings_;
  Ui& ui_;
  ModeStack& modes_;
  MemoryJobSlot& jobs_;
  std::function<void(const MemoryJob::Outcome&)> ended_;
  std::string defaultName_;
  bool watching_ = false;                   ///< a job the list started has not been seen ending
  YesNoQuestion* writeQuestion_ = nullptr;  ///< "Write 12 channels?" while it is up
  YesNoQuestion* stopQuestion_ = nullptr;   ///< "Stop the load?" while it is up
};

}  // namespace pelta
