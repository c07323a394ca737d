#include "control/screen_face.h"

#include <utility>

#include "commands/frequency_entry.h"
#include "screen/layout.h"

namespace pelta {

ScreenFace::ScreenFace(const Settings& settings, Console& console, Host host, Radio radio)
    : ScreenFace(settings, console, std::move(host)) {
  connect(radio);
}

ScreenFace::ScreenFace(const Settings& settings, Console& console, Host host)
    : settings_(settings),
      host_(std::move(host)),
      ui_(settings_, screen_, console),
      messageLine_(ui_, settings_.colorD,
                   [this] { return modes_.ownsRow(layout::kMessageLine.row); }) {}

void ScreenFace::takeKeys() {
  // Most turns of the loop come with no key: only a held key then has anything to do.
  if (!heldKey_ && host_.keyWaiting && !host_.keyWaiting()) return;
  for (;;) {
    if (!modes_.empty()) {
      // A mode that is up owns the keys typed; a held key waits for its own turn, once the
      // modes that opened meanwhile (a report, a notice) have ended.
      std::string key = host_.modeKey();
      if (key.empty()) return;
      modes_.key(key);
      continue;
    }
    if (!host_.started()) {
      if (!host_.beforeStart()) return;
      continue;
    }
    const bool free = host_.radioFree();
    if (heldKey_ && !free) return;
    std::string key = heldKey_ ? std::exchange(heldKey_, std::nullopt).value() : host_.nextKey();
    if (key.empty()) return;
    const KeyEntry* entry = findKey(key);
    if (!entry) continue;
    const bool waits = entry->action != KeyAction::kConfirmExit || host_.exitWaits;
    if (drawsOwnRows(entry->action) && waits && !free) {
      // Keys act in the order typed: this one waits for the requests before it, and the keys
      // after it wait in their queue, for the mode it opens.
      heldKey_ = std::move(key);
      return;
    }
    dispatchKey(*entry);
  }
}

void ScreenFace::dispatchKey(const KeyEntry& entry) {
  Commands& commands = radio_->commands;
  switch (entry.action) {
    case KeyAction::kSend:
      host_.sending(entry);
      host_.submit(requestFor(entry.send));
      break;
    case KeyAction::kScanToggle:
      host_.submit(commands.scanToggle());
      break;
    case KeyAction::kSplitToggle:
      host_.submit(commands.splitToggle());
      break;
    case KeyAction::kTunerToggle:
      host_.submit(commands.tunerToggle());
      break;
    case KeyAction::kLock:
      host_.submit(commands.lock(true));
      break;
    case KeyAction::kUnlock:
      host_.submit(commands.lock(false));
      break;
    case KeyAction::kConfirmExit:
      host_.exit();
      break;
    case KeyAction::kFrequencyEntry:
      modes_.open(std::make_unique<FrequencyEntry>(settings_, ui_, radio_->panel, host_.model(),
                                                   host_.submit, host_.entryNotice));
      break;
    case KeyAction::kShowHelp:
      ui_.showHelp();
      break;
    case KeyAction::kMemoryList:
      openMemoryList();
      break;
  }
}

void ScreenFace::drawFrame(std::string_view modelTitle) {
  ui_.setColour(settings_.colorA);
  screen_.setBackground(1);
  screen_.clear();
  ui_.drawFrame(modelTitle);
  ui_.drawCallSign(settings_.myCall);
  messageLine_.screenCleared();
}

void ScreenFace::drawServerLine(const std::string& text, bool anew) {
  if (text.empty() || modes_.ownsRow(layout::kServerLine.row)) return;
  if (text == drawnServerLine_ && !anew) return;
  drawnServerLine_ = text;
  ui_.drawServerLine(text);
}

void ScreenFace::openMemoryList() {
  auto list = std::make_unique<MemoryList>(
      settings_, ui_, radio_->panel, radio_->memoryStore, radio_->memoryReader, modes_,
      radio_->memoryJobs, host_.submit,
      [this](const std::string& key) {
        // The panel's own keys that only send (A and B choose the VFO a store takes).
        const KeyEntry* entry = findKey(key);
        if (entry && !entry->step && !drawsOwnRows(entry->action)) dispatchKey(*entry);
      },
      [this] {
        memoryList_ = nullptr;
        ui_.clearHelpArea();
        host_.listClosed();
        ui_.setColour(settings_.colorA);
        ui_.drawLegend();
      });
  if (!host_.filesElsewhere.empty()) list->setFilesElsewhere(host_.filesElsewhere);
  memoryList_ = list.get();
  ui_.clearHelpArea();
  modes_.open(std::move(list));
}

}  // namespace pelta
