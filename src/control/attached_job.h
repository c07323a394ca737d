// A memory job attached over the owner's local socket: `pelta --save-memories FILE` or
// `--load-memories FILE` started while another pelta owns the radio.
//
// The job runs in the owner, as the memory list's S and O do: a background source of the
// owner's loop, so the panel, the screens and the clients stay served. The files are the face's
// alone: the owner never opens a path a face names. A load's file comes over the socket; the
// saved file, and a load's backup before its first write, go back to the face, which writes
// them and says whether it could. The owner tells the face the job's progress and outcome as
// lines, which the face prints as the screenless job does, and ends it with the job's status.
// One memory job at a time: a second is told whose job runs and to wait.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "attach/face_wire.h"
#include "control/attached_face.h"
#include "control/attached_screen.h"
#include "control/face_link.h"
#include "memory/memory_job.h"

namespace pelta {

class AttachedJob : public AttachedFace {
 public:
  /// The largest file a face may send to load.
  static constexpr std::size_t kMaxFile = 1024 * 1024;

  /// `hello` names the kind ("save" or "load") and the file; `pid` is the face's.
  AttachedJob(int id, int fd, EventPump& pump, const attach::Hello& hello, int pid,
              OwnerSide& owner);
  ~AttachedJob() override;
  AttachedJob(const AttachedJob&) = delete;
  AttachedJob& operator=(const AttachedJob&) = delete;

  int id() const override { return id_; }
  bool gone() const override { return link_.gone(); }
  void jobChanged() override;
  void end(const std::string& line) override;

 private:
  /// What the job's file access reads and writes instead of the file system.
  struct Files {
    std::string loadText;
    std::optional<std::string> loadError;
    std::optional<std::string> saveText;
    std::string backupName;
    std::optional<std::string> backupError;
    std::tm at{};
  };
  bool take(attach::Message m);
  void start();
  void finish();
  void report(const MemoryJob::Outcome& outcome);

  int id_;
  FaceLink link_;
  OwnerSide& owner_;
  MemoryJob::Kind kind_;
  std::string file_;
  std::string holder_;  ///< how a second job is told of this one
  std::shared_ptr<Files> files_ = std::make_shared<Files>();
  MemoryJob* job_ = nullptr;
  std::string text_;  ///< a file's text as it comes
  enum class Waiting { kFile, kNothing, kBackup, kSave } waiting_ = Waiting::kNothing;
  std::optional<MemoryJob::Stage> shownStage_;
  MemoryJob::Progress shown_;
  bool asked_ = false;
};

}  // namespace pelta
