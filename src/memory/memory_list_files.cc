#include "memory/memory_list_files.h"

#include <utility>

#include "cat/commands.h"
#include "core/errors.h"
#include "link/link.h"
#include "memory/chirp_csv.h"
#include "memory/model_range.h"
#include "memory/restore_plan.h"

namespace pelta {
namespace {

constexpr std::size_t kMessageWidth = 78;
constexpr char kEsc = 27, kEnter = 13, kBackspace = 8, kDelete = 127;

/// Printable ASCII only, cut to the message line.
std::string shown(std::string text) {
  for (char& c : text) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  if (text.size() > kMessageWidth) text.resize(kMessageWidth);
  return text;
}

std::string channels(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " channel" : " channels");
}

/// The backup's name without its directory: it is beside the file.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isLetter(const std::string& key, char upper) {
  return key.size() == 1 && (key[0] == upper || key[0] == upper - 'A' + 'a');
}

}  // namespace

std::tm MemoryFileAccess::localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

MemoryListFiles::MemoryListFiles(const MemoryStore& store, MemoryReader& reader,
                                 std::function<void(RadioRequest)> submit, MemoryFileAccess files)
    : store_(store), reader_(reader), submit_(std::move(submit)), files_(std::move(files)) {}

MemoryListFiles::~MemoryListFiles() {
  *alive_ = false;
}

std::function<void(const Reply&)> MemoryListFiles::guarded(std::function<void(const Reply&)> f) {
  return [alive = alive_, f = std::move(f)](const Reply& reply) {
    if (*alive) f(reply);
  };
}

void MemoryListFiles::save() {
  if (state_ != State::kIdle) return;
  outcome_.clear();
  typed_.clear();
  defaultName_ = defaultMemoryFileName(files_.now());
  state_ = State::kSaveName;
}

void MemoryListFiles::load() {
  if (state_ != State::kIdle) return;
  save();
  state_ = State::kLoadName;
}

void MemoryListFiles::key(const std::string& key) {
  if (state_ == State::kConfirm) {
    if (isLetter(key, 'Y')) return startWrites();
    if (isLetter(key, 'N') || key == std::string(1, kEsc)) return finish("Nothing written");
    return;
  }
  if (key.size() != 1) return;  // extended keys take no part in a name
  const char c = key[0];
  if (c == kEsc) {
    state_ = State::kIdle;
  } else if (c == kEnter) {
    nameEntered();
  } else if (c == kBackspace || c == kDelete) {
    if (!typed_.empty()) typed_.pop_back();
  } else if (c >= 0x20 && c <= 0x7e && messageText().size() < kMessageWidth) {
    typed_ += c;
  }
}

void MemoryListFiles::nameEntered() {
  file_ = typed_.empty() ? defaultName_ : typed_;
  saving_ = state_ == State::kSaveName;
  if (saving_) {
    state_ = State::kRead;
    reader_.readAgain();  // what the radio holds now, front-panel stores included
    return;
  }
  try {
    fileText_ = files_.read(file_);
  } catch (const FatalError& e) {
    return finish(e.what());
  }
  // The file is checked against the model the radio names.
  state_ = State::kIdentify;
  submit_({.command = cat::identityQuery(),
           .prefix = "ID",
           .done = guarded([this](const Reply& r) { identified(r); }),
           .rejected = [] {},
           .resend = false});
}

void MemoryListFiles::identified(const Reply& reply) {
  if (reply.kind != Reply::Kind::kAnswer)
    return finish("The radio does not answer: nothing written");
  CsvResult result = readChirpCsv(fileText_, file_, modelRange(Link::modelOf(reply.text)));
  if (!result.errors.empty()) {
    std::string text = result.errors.front();
    if (result.errors.size() > 1) text += " (+" + std::to_string(result.errors.size() - 1) + ")";
    return finish(text);
  }
  fileChannels_ = std::move(result.channels);
  state_ = State::kRead;
  reader_.readAgain();
}

void MemoryListFiles::progressChanged() {
  if (state_ == State::kRead && !reader_.reading()) readDone();
}

void MemoryListFiles::readDone() {
  if (reader_.stopped()) return finish("The radio does not answer: nothing written");
  for (int c = 0; c < kMemoryChannelCount; ++c) {
    if (!store_.known(c)) return finish("The radio would not read every channel: nothing written");
  }
  if (saving_) {
    const std::vector<MemoryChannel> used = store_.usedChannels();
    try {
      files_.write(file_, writeChirpCsv(used), Existing::kReplace);
    } catch (const FatalError& e) {
      return finish(e.what());
    }
    return finish("Saved " + channels(used.size()) + " (" +
                  std::to_string(kMemoryChannelCount - used.size()) + " empty) to " + file_);
  }
  std::vector<MemoryChannel> present;
  for (int c = 0; c < kMemoryChannelCount; ++c) present.push_back(store_.channel(c));
  RestorePlan plan = planRestore(present, fileChannels_);
  if (plan.changes.empty()) return finish(file_ + " matches the radio: nothing written");
  changes_ = std::move(plan.changes);
  state_ = State::kConfirm;
  if (changed_) changed_();
}

void MemoryListFiles::startWrites() {
  try {
    backup_ = freeBackupName(file_, files_.now(), files_.exists);
    files_.write(backup_, writeChirpCsv(store_.usedChannels()), Existing::kKeep);
  } catch (const FatalError& e) {
    return finish(std::string(e.what()) + ": nothing written");
  }
  scratch_ = store_;
  scratch_.setChanged(nullptr);
  writer_.emplace(std::move(changes_), scratch_);
  state_ = State::kWriting;
  submitNext();
}

void MemoryListFiles::submitNext() {
  std::optional<RadioRequest> request = writer_->next();
  if (!request) return writesDone();
  request->done = guarded([this, done = std::move(request->done)](const Reply& reply) {
    done(reply);
    if (changed_) changed_();
    submitNext();
  });
  submit_(std::move(*request));
}

void MemoryListFiles::writesDone() {
  const RestoreWriter& w = *writer_;
  // The list shows the store: the channels written are read into it again.
  for (int channel : w.written()) reader_.readBack(channel);
  if (w.stopped()) {
    return finish("The radio stopped answering: " +
                  (w.written().empty() ? std::string("nothing written")
                                       : "wrote " + channelList(w.written())) +
                  "; backup " + baseName(backup_));
  }
  std::string text = "Wrote " + channels(w.verified().size());
  if (!w.failed().empty()) {
    std::vector<int> failed;
    for (const MemoryChannel& c : w.failed()) failed.push_back(c.number);
    text += ", " + channelList(failed) + " did not take";
  }
  finish(text + "; backup " + baseName(backup_));
}

void MemoryListFiles::finish(std::string outcome) {
  state_ = State::kIdle;
  writer_.reset();
  outcome_ = std::move(outcome);
  if (changed_) changed_();
}

std::string MemoryListFiles::messageText() const {
  switch (state_) {
    case State::kSaveName:
      return shown("Save to [" + defaultName_ + "]: " + typed_);
    case State::kLoadName:
      return shown("Load from [" + defaultName_ + "]: " + typed_);
    case State::kConfirm: {
      const std::string n = channels(changes_.size());
      const std::string differ = changes_.size() == 1 ? " differs" : " differ";
      const std::string question = ". Write " + n + "? (Y/N)";
      const std::string full = n + differ + " from " + file_ + question;
      return shown(full.size() <= kMessageWidth ? full : n + differ + question);
    }
    case State::kWriting:
      return shown("Writing memories " + std::to_string(writer_->done()) + "/" +
                   std::to_string(writer_->total()));
    case State::kIdentify:
    case State::kRead:
      return "";  // the list shows the read's progress
    case State::kIdle:
      break;
  }
  return shown(outcome_);
}

}  // namespace pelta
