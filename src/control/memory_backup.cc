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
#include "memory/chirp_csv.h"
#include "memory/megahertz.h"
#include "memory/memory_reader.h"
#include "memory/memory_store.h"
#include "memory/model_range.h"
#include "memory/restore_plan.h"
#include "memory/restore_writer.h"
#include "status/panel_text.h"

namespace pelta {
namespace {

/// Ends the run with exit status 1 and this one line.
struct RunFailed {
  std::string what;
};

std::string halfText(const MemoryHalf& half) {
  if (half.frequency == 0) return "empty";
  std::string mode = modeName(half.mode);
  while (!mode.empty() && mode.back() == ' ') mode.pop_back();
  return formatMhz(half.frequency) + " MHz " + mode;
}

std::string contentsText(const MemoryChannel& c) {
  std::string text = halfText(c.receive);
  if (holdsTransmitHalf(c.number) && transmitHalfOf(c) != c.receive) {
    text += ", transmit " + halfText(transmitHalfOf(c));
  }
  if (c.lockout) text += ", locked out";
  return text;
}

std::string count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string listed(const std::vector<int>& channels) {
  return channels.empty() ? "" : " (" + channelList(channels) + ")";
}

class MemoryRun {
 public:
  MemoryRun(const MemoryJob& job, BackupPlatform& platform)
      : job_(job),
        p_(platform),
        pump_(platform.clock, platform.waiter),
        link_(platform.port, pump_),
        reader_(store_) {
    auto deviceFailed = [this](const DeviceError& e) {
      if (failure_.empty()) failure_ = "the radio's port failed: " + std::string(e.what());
    };
    pump_.setErrorRule(deviceFailed);
    link_.setErrorRule(deviceFailed);
    if (p_.wakeHook) pump_.setWakeHook(p_.wakeHook);
  }

  int run();

 private:
  void say(std::string_view line) { p_.out(shownText(line) + "\n"); }
  void complain(std::string_view line) {
    endProgress();
    p_.err("pelta: " + shownText(line) + "\n");
  }

  /// The one wait of this mode: serves what `next` hands out until `finished` holds.
  void drive(const std::function<std::optional<RadioRequest>()>& next,
             const std::function<bool()>& finished);
  void serve(RadioRequest request);

  std::string nothingDone() const {
    return job_.kind == MemoryJob::Kind::kLoad ? "nothing was written"
                                               : job_.file + " was not written";
  }
  void open();
  std::string identify();
  void readAll(std::string_view nothingDone);
  int save();
  int load(const std::vector<MemoryChannel>& file);
  std::string makeBackup();
  /// What was written so far, for a run that ends before its writes are done.
  std::string writtenSoFar(const RestoreWriter& writer) const;

  void progress(std::string_view what, int done, int total);
  void endProgress();

  const MemoryJob& job_;
  BackupPlatform& p_;
  EventPump pump_;
  Link link_;
  MemoryStore store_;
  MemoryReader reader_;
  std::string device_;
  std::string failure_;
  std::optional<RadioRequest> resend_;
  std::string backup_;                   ///< the backup made before writing, once made
  std::optional<RestoreWriter> writer_;  ///< once the writes have begun
  bool progressUp_ = false;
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

std::string MemoryRun::identify() {
  std::optional<Reply> answer;
  bool asked = false;
  drive(
      [&]() -> std::optional<RadioRequest> {
        if (std::exchange(asked, true)) return std::nullopt;
        return RadioRequest{.command = cat::identityQuery(),
                            .prefix = "ID",
                            .done = [&answer](const Reply& r) { answer = r; },
                            .rejected = [] {},
                            .resend = false};
      },
      [&answer] { return answer.has_value(); });
  const std::string nothing = nothingDone();
  if (answer->kind == Reply::Kind::kTimeout) {
    throw RunFailed{"the radio on " + device_ + " does not answer; " + nothing};
  }
  if (answer->kind == Reply::Kind::kRejected) {
    throw RunFailed{"the radio on " + device_ + " refused ID; " + nothing};
  }
  return Link::modelOf(answer->text);
}

void MemoryRun::readAll(std::string_view nothingDone) {
  reader_.setProgress(
      [this] { progress("Reading memories", store_.channelsKnown(), MemoryReader::total()); });
  reader_.start();
  progress("Reading memories", store_.channelsKnown(), MemoryReader::total());
  drive([this] { return reader_.next(); }, [this] { return !reader_.reading(); });
  endProgress();
  if (reader_.stopped()) {
    throw RunFailed{"the radio stopped answering after " + std::to_string(store_.channelsKnown()) +
                    " of 100 channels were read; " + std::string(nothingDone)};
  }
  std::vector<int> unread;
  for (int c = 0; c < kMemoryChannelCount; ++c) {
    if (!store_.known(c)) unread.push_back(c);
  }
  if (!unread.empty()) {
    throw RunFailed{"the radio refused to read channel" +
                    std::string(unread.size() > 1 ? "s " : " ") + channelList(unread) + "; " +
                    std::string(nothingDone)};
  }
}

int MemoryRun::save() {
  readAll(nothingDone());
  const std::vector<MemoryChannel> used = store_.usedChannels();
  p_.writeFile(job_.file, writeChirpCsv(used), Existing::kReplace);
  say("Saved " + count(used.size(), "channel", "channels") + " (" +
      std::to_string(kMemoryChannelCount - static_cast<int>(used.size())) + " empty) to " +
      job_.file);
  return 0;
}

std::string MemoryRun::makeBackup() {
  const std::string name = freeBackupName(job_.file, p_.localTime(), p_.exists);
  try {
    p_.writeFile(name, writeChirpCsv(store_.usedChannels()), Existing::kKeep);
  } catch (const FatalError& e) {
    throw RunFailed{"no backup of the radio's memories: " + std::string(e.what()) +
                    "; nothing was written"};
  }
  return name;
}

std::string MemoryRun::writtenSoFar(const RestoreWriter& writer) const {
  std::string text =
      writer.written().empty()
          ? "no channel was written"
          : "written: " + channelList(writer.written()) + " (read back as in the file: " +
                (writer.verified().empty() ? "none" : channelList(writer.verified())) + ")";
  return text + "; the radio's memories before the load are in " + backup_;
}

int MemoryRun::load(const std::vector<MemoryChannel>& file) {
  readAll(nothingDone());
  std::vector<MemoryChannel> present;
  for (int c = 0; c < kMemoryChannelCount; ++c) present.push_back(store_.channel(c));
  RestorePlan plan = planRestore(present, file);
  const std::string untouched =
      std::to_string(kMemoryChannelCount - static_cast<int>(file.size())) +
      " not in the file left as they are";
  if (plan.changes.empty()) {
    say(job_.file + " matches the radio: nothing written (" +
        count(plan.unchanged.size(), "channel", "channels") + " unchanged, " + untouched + ")");
    return 0;
  }
  backup_ = makeBackup();
  say("Backup of the radio's memories: " + backup_);

  RestoreWriter& writer = writer_.emplace(std::move(plan.changes), store_);
  writer.setProgress([&] { progress("Writing memories", writer.done(), writer.total()); });
  progress("Writing memories", 0, writer.total());
  try {
    drive([&] { return writer.next(); }, [&] { return !writer.writing() || writer.stopped(); });
  } catch (const RunFailed& e) {
    throw RunFailed{e.what + "; " + writtenSoFar(writer)};  // a port lost part way
  }
  endProgress();
  if (writer.stopped()) {
    throw RunFailed{"the radio stopped answering; " + writtenSoFar(writer)};
  }
  for (const MemoryChannel& got : writer.failed()) {
    complain("channel " + channelText(got.number) + " reads back as " + contentsText(got) +
             ", not " + contentsText(writer.wanted(got.number)));
  }
  std::vector<int> failed;
  for (const MemoryChannel& got : writer.failed()) failed.push_back(got.number);
  std::string summary = "Loaded " + job_.file + ": wrote " +
                        count(writer.verified().size(), "channel", "channels") +
                        listed(writer.verified()) + ", " + std::to_string(plan.unchanged.size()) +
                        " unchanged" + listed(plan.unchanged) + ", " + untouched;
  if (!failed.empty()) {
    summary += "; " + std::to_string(failed.size()) + " failed" + listed(failed) +
               " (the radio's memories before the load are in " + backup_ + ")";
  }
  say(summary);
  return failed.empty() ? 0 : 1;
}

int MemoryRun::run() {
  try {
    Settings settings;
    applyParameters(p_.readFile(p_.findSettings(job_.configFile)), settings);
    std::string text;
    if (job_.kind == MemoryJob::Kind::kLoad) text = p_.readFile(job_.file);
    device_ = Link::portDevice(settings.portText);
    try {
      open();  // a port another program holds is named here, before anything is sent
    } catch (const FatalError& e) {
      throw RunFailed{std::string(e.what()) + "; " + nothingDone()};
    }
    const std::string model = identify();
    if (job_.kind == MemoryJob::Kind::kSave) return save();
    // Every line of the file is checked before anything reaches the radio.
    CsvResult file = readChirpCsv(text, job_.file, modelRange(model));
    if (!file.errors.empty()) {
      for (const std::string& error : file.errors) p_.err(shownText(error) + "\n");
      complain(job_.file + " was not loaded: " + count(file.errors.size(), "error", "errors") +
               "; nothing was written");
      return 1;
    }
    return load(file.channels);
  } catch (const RunFailed& e) {
    complain(e.what);
  } catch (const FatalError& e) {
    complain(e.what());
  } catch (const ProgramExit& e) {
    // A signal: the run ends at once, saying what it did.
    if (writer_) {
      complain("stopped by a signal; " + writtenSoFar(*writer_));
    } else {
      complain("stopped by a signal; nothing was written");
    }
    return e.status;
  }
  return 1;
}

}  // namespace

int runMemoryJob(const MemoryJob& job, BackupPlatform& platform) {
  MemoryRun run(job, platform);
  const int status = run.run();
  platform.port.close();
  return status;
}

}  // namespace pelta
