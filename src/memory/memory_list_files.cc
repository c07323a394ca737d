/*
 * Asks for a file name, starts a save or load in the job slot and puts the job's questions on
 * screen. The name typed goes from the prompt's callback to start(), and jobChanged() then follows
 * the job to its end. The mode stack takes ownership of each question; the raw pointers kept here
 * are nulled once it is answered or cancelled.
 */
#include "memory/memory_list_files.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "memory/memory_job_text.h"
#include "screen/message_prompt.h"

namespace pelta {

std::string inHomeFolder(const std::string& typed, const char* home) {
  if (home == nullptr || home[0] != '/') return typed;
  if (typed != "~" && !typed.starts_with("~/")) return typed;
  std::string folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // For home "/" the folder part is dropped, so "~/m.csv" gives "/m.csv" and not "//m.csv".
  return typed == "~" ? folder : (folder == "/" ? "" : folder) + typed.substr(1);
}

MemoryListFiles::MemoryListFiles(const Settings& settings, Ui& ui, ModeStack& modes,
                                 MemoryJobSlot& jobs)
    : settings_(settings), ui_(ui), modes_(modes), jobs_(jobs) {}

void MemoryListFiles::save() {
  askName(MemoryJob::Kind::kSave, "Save to [");
}

void MemoryListFiles::load() {
  askName(MemoryJob::Kind::kLoad, "Load from [");
}

void MemoryListFiles::askName(MemoryJob::Kind kind, const std::string& prompt) {
  if (jobs_.running()) return;
  // Kept from the moment the prompt opens, so Enter after midnight still takes the name shown.
  defaultName_ = defaultMemoryFileName(jobs_.files.now());
  modes_.open(std::make_unique<MessagePrompt>(ui_, settings_.colorI, prompt + defaultName_ + "]: ",
                                              [this, kind](std::optional<std::string> name) {
                                                if (name) start(kind, *name);
                                              }));
}

void MemoryListFiles::start(MemoryJob::Kind kind, const std::string& typed) {
  jobs_.start(kind, typed.empty() ? defaultName_ : inHomeFolder(typed, std::getenv("HOME")), true);
  // Set before jobChanged(), which returns early without it and would not report a job that has
  // already ended.
  watching_ = true;
  jobChanged();  // a file that cannot be read ends the job at once
}

void MemoryListFiles::askStop() {
  const MemoryJob* job = jobs_.job();
  if (!job || !job->running() || stopQuestion_) return;
  auto question = std::make_unique<YesNoQuestion>(
      ui_, settings_.colorI, [this] { return jobStopQuestion(*jobs_.job()); },
      [this](bool yes) {
        stopQuestion_ = nullptr;
        // The job may have ended while the question was up.
        if (yes && jobs_.running()) jobs_.job()->stop();
      });
  stopQuestion_ = question.get();
  modes_.open(std::move(question));
}

void MemoryListFiles::jobChanged() {
  MemoryJob* job = jobs_.job();
  if (!job || !watching_) return;
  // writeQuestion_ keeps a further change in this stage from opening a second question.
  if (job->progress().stage == MemoryJob::Stage::kAsk && !writeQuestion_) {
    if (stopQuestion_) std::exchange(stopQuestion_, nullptr)->cancel();
    auto question = std::make_unique<YesNoQuestion>(
        ui_, settings_.colorI, [job] { return jobWriteQuestion(*job); },
        [this, job](bool yes) {
          writeQuestion_ = nullptr;
          job->answer(yes);
        });
    writeQuestion_ = question.get();
    modes_.open(std::move(question));
    return;
  }
  if (stopQuestion_ && (!job->running() || job->stopping())) {
    std::exchange(stopQuestion_, nullptr)->cancel();
  } else if (stopQuestion_) {
    stopQuestion_->draw();  // what it asks follows the job (the writes begin)
  }
  if (!job->running()) {
    // Cleared first, so ended_ is called once per job even if it leads back here.
    watching_ = false;
    if (ended_) ended_(job->outcome());
  }
}

}  // namespace pelta
