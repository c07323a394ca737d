#include "memory/memory_list.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "cat/commands.h"
#include "memory/memory_job_text.h"
#include "screen/key_match.h"
#include "screen/layout.h"
#include "screen/scan_codes.h"
#include "status/panel_text.h"

namespace pelta {

namespace {

constexpr int kMessageRow = layout::kMessageLine.row, kLegendRow = layout::kLegendRow;
constexpr int kLineCol = layout::kMessageLine.col, kLineWidth = layout::kMessageWidth;
/// The list's marks: a triangle before the cursor's line.
constexpr char kCursorMark = '\x10';

/// What a key of the list does.
enum class ListAction {
  kCursorUp,
  kCursorDown,
  kPageUp,
  kPageDown,
  kFirst,
  kLast,
  kLeave,      ///< ESC: closes the list, or asks whether to stop the job that runs
  kSave,       ///< S
  kLoad,       ///< O
  kSelect,     ///< Enter: the channel under the cursor on the radio, and the list closed
  kStore,      ///< W: the selected VFO into the channel
  kLockout,    ///< X
  kReadAgain,  ///< R
  kNothing,    ///< L: the list is up already
};

struct ListKey {
  KeyTest test;
  int code;
  ListAction action;
  bool waitsForJob = false;  ///< while a save or load runs, answered "Wait: ..."
};

// The list's keys, tested in order; any other goes to the panel's keys.
constexpr ListKey kListKeys[] = {
    {KeyTest::kExtended, scan::kUp, ListAction::kCursorUp},
    {KeyTest::kExtended, scan::kDown, ListAction::kCursorDown},
    {KeyTest::kExtended, scan::kPgUp, ListAction::kPageUp},
    {KeyTest::kExtended, scan::kPgDn, ListAction::kPageDown},
    {KeyTest::kExtended, scan::kHome, ListAction::kFirst},
    {KeyTest::kExtended, scan::kEnd, ListAction::kLast},
    {KeyTest::kEscape, 27, ListAction::kLeave},
    {KeyTest::kLetter, 'S', ListAction::kSave, true},
    {KeyTest::kLetter, 'O', ListAction::kLoad, true},
    {KeyTest::kControl, 13, ListAction::kSelect, true},
    {KeyTest::kLetter, 'W', ListAction::kStore, true},
    {KeyTest::kLetter, 'X', ListAction::kLockout, true},
    {KeyTest::kLetter, 'R', ListAction::kReadAgain, true},
    {KeyTest::kLetter, 'L', ListAction::kNothing},
};

const ListKey* findListKey(const std::string& key) {
  for (const ListKey& k : kListKeys) {
    if (keyMatches(k.test, k.code, key)) return &k;
  }
  return nullptr;
}

// Pads on the left only; text that is already wider comes back uncut.
std::string rightAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string halfText(const MemoryHalf& h) {
  return rightAligned(frequencyText(h.frequency), 10) + "  " + modeName(h.mode);
}

}  // namespace

std::string memoryLineText(const MemoryStore& store, int channel) {
  std::string line = channelText(channel) + "  ";
  // What is not read yet is settled first, so the channel's contents are looked at only once they
  // are known.
  if (!store.receiveKnown(channel)) return line + "...";
  const MemoryChannel& c = store.channel(channel);
  if (c.empty()) return line + "---";
  line += halfText(c.receive);
  // The nine blanks are as wide as "  LOCKOUT", which keeps the TX column in line on locked and
  // unlocked channels.
  line += c.lockout ? "  LOCKOUT" : "         ";
  if (holdsTransmitHalf(channel)) {
    // The two halves become known separately, so a line can show its receive half while the
    // transmit half is still awaited.
    if (!store.transmitKnown(channel)) {
      line += "  TX ...";
    } else if (c.transmit && c.transmit->frequency != 0 && *c.transmit != c.receive) {
      line += "  TX " + halfText(*c.transmit);
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Removes the blanks that stood in for LOCKOUT, or a mode name's padding, when nothing follows
  // them.
  return line;
}

MemoryList::MemoryList(const Settings& settings, Ui& ui, const Status& status,
                       const MemoryStore& store, MemoryReader& reader, ModeStack& modes,
                       MemoryJobSlot& jobs, std::function<void(RadioRequest)> submit,
                       std::function<void(const std::string&)> otherKey,
                       std::function<void()> closed)
    : settings_(settings),
      ui_(ui),
      status_(status),
      store_(store),
      reader_(reader),
      modes_(modes),
      jobs_(jobs),
      submit_(std::move(submit)),
      otherKey_(std::move(otherKey)),
      closed_(std::move(closed)),
      files_(settings, ui, modes, jobs) {
  // The callback is held by files_, a member of this list, and is set before any key can start a
  // job.
  files_.setEnded([this](const MemoryJob::Outcome& outcome) { jobEnded(outcome); });
  // The list opens on the channel the radio has selected; what is not read yet is read now.
  cursor_ = std::clamp(status_.current().memoryChannel, 0, kMemoryChannelCount - 1);
  // Puts the cursor near the middle where there is room: channel 50 gives top 45, channel 2 gives
  // 0, and channel 98 gives 89, the last top that still fills all eleven lines.
  top_ = std::clamp(cursor_ - kLines / 2, 0, kMemoryChannelCount - kLines);
  reader_.start();
}

bool MemoryList::ownsRow(int row) const {
  if (hidden_) return false;
  if (row == kLegendRow) return true;
  // The row stays the list's own after its text has gone empty, until drawMessageLine has wiped it
  // and reset messageShown_.
  if (row == kMessageRow) return !messageText().empty() || messageShown_;
  return std::find(std::begin(kRows), std::end(kRows), row) != std::end(kRows);
}

// Asks the mode stack about the row while this list answers no for itself, so a yes can only come
// from another mode. hidden_ must go back to false before returning, or the list would own no rows
// at all; it is mutable because drawing and asking are const here.
bool MemoryList::covered(int row) const {
  hidden_ = true;
  const bool otherOwns = modes_.ownsRow(row);
  hidden_ = false;
  return otherOwns;
}

void MemoryList::draw() {
  for (int i = 0; i < kLines; ++i) drawLine(i);
  drawMessageLine();
  drawLegend();
}

void MemoryList::drawLine(int index) {
  const int row = kRows[index];
  if (covered(row)) return;
  if (!errorLines_.empty()) {
    // A file's errors, one a line; the last line says how many more there are.
    std::string text;
    const std::size_t n = errorLines_.size();
    if (static_cast<std::size_t>(index) < n) text = errorLines_[index];
    // With 14 errors, ten are shown and the eleventh line reads "... 4 more" (14 - 11 + 1).
    // Exactly eleven errors all fit, and the line is not replaced.
    if (n > kLines && index == kLines - 1) text = "... " + std::to_string(n - kLines + 1) + " more";
    for (char& c : text) {
      if (c < 0x20 || c > 0x7e) c = '?';
    }
    // resize both cuts long text and pads short text, so the old contents of the row are fully
    // overwritten.
    text.resize(kLineWidth, ' ');
    ui_.setColour(settings_.colorI);
    ui_.screen().moveTo(row, kLineCol);
    ui_.screen().write(text);
    return;
  }
  const int channel = top_ + index;
  const bool atCursor = channel == cursor_;
  std::string text =
      std::string(1, atCursor ? kCursorMark : ' ') + ' ' + memoryLineText(store_, channel);
  text.resize(kLineWidth, ' ');
  ui_.setColour(atCursor ? settings_.colorA : settings_.colorB);
  ui_.screen().moveTo(row, kLineCol);
  ui_.screen().write(text);
}

// A message set by a key or a job's end comes first, then a running job, then the reader. While a
// job runs its text is returned even when it is empty, so the reader's progress does not show
// through.
std::string MemoryList::messageText() const {
  if (!message_.empty()) return message_;
  if (const MemoryJob* job = jobs_.job(); job && job->running()) {
    return waitShown_ ? jobWaitText(job->progress()) : jobProgressText(job->progress());
  }
  if (reader_.reading()) {
    return "Reading memories " + std::to_string(reader_.done()) + "/" +
           std::to_string(MemoryReader::total());
  }
  if (reader_.stopped()) return "Memory read stopped: R reads again";
  return "";
}

void MemoryList::drawMessageLine() {
  if (covered(kMessageRow)) return;
  const std::string text = messageText();
  // With nothing to show and nothing of the list's on the row, the row is left untouched.
  if (text.empty() && !messageShown_) return;
  ui_.setColour(settings_.colorI);
  if (text.empty()) {
    ui_.clearMessageLine();  // the line is given back empty
  } else {
    ui_.showMessage(text);
  }
  // Records what is on the row now. ownsRow() and close() rely on it, so it must change only after
  // the drawing is done.
  messageShown_ = !text.empty();
}

void MemoryList::drawLegend() {
  if (covered(kLegendRow)) return;
  std::string legend(kLegend);
  legend.resize(79, ' ');
  ui_.setColour(settings_.colorA);
  ui_.screen().moveTo(kLegendRow, 1);
  ui_.screen().write(legend);
}

void MemoryList::channelChanged(int channel) {
  if (finished()) return;
  if (channel >= top_ && channel < top_ + kLines) drawLine(channel - top_);
  if (storeQuestion_ && channel == cursor_) {
    // What the question names changed under it: ask about what the radio now holds.
    if (!store_.known(cursor_) || store_.channel(cursor_).empty()) {
      // The member is emptied before cancel() runs, so nothing called from there can find the old
      // pointer.
      std::exchange(storeQuestion_, nullptr)->cancel();
    } else {
      // The question builds its text from the store each time, so drawing it again is enough to
      // show the new contents.
      storeQuestion_->draw();
    }
  }
}

void MemoryList::progressChanged() {
  if (!finished()) drawMessageLine();
}

void MemoryList::jobChanged() {
  if (finished()) return;
  // Goes first because it may report the job's end, which sets message_; the line drawn next then
  // shows the outcome and not old progress.
  files_.jobChanged();
  drawMessageLine();
}

void MemoryList::jobEnded(const MemoryJob::Outcome& outcome) {
  waitShown_ = false;
  message_ = jobOutcomeLine(outcome);
  if (outcome.ending == MemoryJob::Ending::kFileErrors) {
    errorLines_ = outcome.errors;
    for (int i = 0; i < kLines; ++i) drawLine(i);
  }
  drawMessageLine();
}

void MemoryList::wait() {
  waitShown_ = true;
  drawMessageLine();
}

void MemoryList::say(std::string text) {
  message_ = std::move(text);
  drawMessageLine();
}

// Scrolls just far enough to keep the cursor in view. From top 0 and cursor 10, one step down
// gives top 1 and redraws all lines; a move inside the window redraws only the line left and the
// line reached. cursor_ is set before drawing because drawLine compares with it.
void MemoryList::moveCursor(int to) {
  to = std::clamp(to, 0, kMemoryChannelCount - 1);
  if (to == cursor_) return;
  const int before = cursor_;
  cursor_ = to;
  const int oldTop = top_;
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + kLines) top_ = cursor_ - kLines + 1;
  if (top_ != oldTop) {
    for (int i = 0; i < kLines; ++i) drawLine(i);
    return;
  }
  drawLine(before - top_);
  drawLine(cursor_ - top_);
}

void MemoryList::movePage(int lines) {
  // The next page shows the next eleven channels, the cursor on the same line of it.
  const int top = std::clamp(top_ + lines, 0, kMemoryChannelCount - kLines);
  const int cursor = std::clamp(cursor_ + lines, 0, kMemoryChannelCount - 1);
  if (top == top_) return moveCursor(cursor);
  top_ = top;
  // Near the end the window moves by less than a page, so the cursor is held inside it. From top
  // 85 and cursor 90, a page down gives top 89 and cursor 99.
  cursor_ = std::clamp(cursor, top_, top_ + kLines - 1);
  for (int i = 0; i < kLines; ++i) drawLine(i);
}

void MemoryList::key(const std::string& key) {
  // What the last key or the job's end showed goes at the next key.
  if (!errorLines_.empty()) {
    errorLines_.clear();
    for (int i = 0; i < kLines; ++i) drawLine(i);
  }
  if (!message_.empty() || waitShown_) {
    message_.clear();
    waitShown_ = false;
    drawMessageLine();
  }
  const ListKey* k = findListKey(key);
  if (k == nullptr) {
    if (otherKey_) otherKey_(key);
    return;
  }
  const bool busy = jobs_.running();
  if (busy && k->waitsForJob) return wait();
  switch (k->action) {
    case ListAction::kCursorUp:
      return moveCursor(cursor_ - 1);
    case ListAction::kCursorDown:
      return moveCursor(cursor_ + 1);
    case ListAction::kPageUp:
      return movePage(-kLines);
    case ListAction::kPageDown:
      return movePage(kLines);
    case ListAction::kFirst:
      return moveCursor(0);
    case ListAction::kLast:
      return moveCursor(kMemoryChannelCount - 1);
    case ListAction::kLeave:
      // The list stays up until its job has ended (one that is not its own to stop, no).
      if (busy && filesElsewhere_.empty()) return files_.askStop();
      return close();
    case ListAction::kSave:
      if (!filesElsewhere_.empty()) return say(filesElsewhere_);
      return files_.save();
    case ListAction::kLoad:
      if (!filesElsewhere_.empty()) return say(filesElsewhere_);
      return files_.load();
    case ListAction::kSelect:
      return select();
    case ListAction::kStore:
      return store();
    case ListAction::kLockout:
      return toggleLockout();
    case ListAction::kReadAgain:
      reader_.readAgain();
      return draw();
    case ListAction::kNothing:
      return;
  }
}

// Stores the selected VFO in the cursor's channel. An empty channel is written at once, one in use
// only after a yes, and one not read yet is not written at all.
void MemoryList::store() {
  const RadioStatus& s = status_.current();
  if (s.function != Function::kVfoA && s.function != Function::kVfoB) {
    ui_.beep();
    return say("Select VFO A or B first");
  }
  if (!store_.known(cursor_)) {
    // Only what the radio holds decides whether to ask: it is read before anything else.
    reader_.readBack(cursor_);
    ui_.beep();
    return say("Channel " + channelText(cursor_) + " is not read yet");
  }
  const bool onA = s.function == Function::kVfoA;
  const MemoryHalf receive{s.frequency, s.mode};
  MemoryHalf transmit = receive;
  if (s.splitOn) {
    // The other VFO transmits. Its mode is known once it was selected in some report; until
    // then it is taken to be the receive mode.
    const std::optional<Mode> otherMode = onA ? s.vfoBMode : s.vfoAMode;
    // With VFO A selected and split on, the transmit half takes B's frequency, and B's mode or
    // else the current one.
    transmit = {onA ? s.vfoB : s.vfoA, otherMode.value_or(s.mode)};
  }
  if (!store_.channel(cursor_).empty()) {
    // The halves are copied when the key is pressed. status_ stays live under the question, so
    // tuning the radio before answering does not change what is stored.
    askedReceive_ = receive;
    askedTransmit_ = transmit;
    auto question = std::make_unique<YesNoQuestion>(
        ui_, settings_.colorI,
        [this] {
          const MemoryChannel& c = store_.channel(cursor_);
          std::string mode = modeName(c.receive.mode);
          if (mode.back() == ' ') mode.pop_back();  // "CW "
          return "Channel " + channelText(cursor_) + " holds " +
                 frequencyText(c.receive.frequency) + " " + mode + ": overwrite? (Y/N)";
        },
        [this](bool yes) {
          storeQuestion_ = nullptr;
          // The lockout is read from the store at the time of the answer, so overwriting a channel
          // keeps its flag.
          if (yes) write(cursor_, askedReceive_, askedTransmit_, store_.channel(cursor_).lockout);
        });
    // Taken before the move, which leaves question empty. The pointer does not own the question,
    // so it must be cleared when the question ends.
    storeQuestion_ = question.get();
    return modes_.open(std::move(question));
  }
  write(cursor_, receive, transmit, false);
}

void MemoryList::write(int channel, const MemoryHalf& receive, const MemoryHalf& transmit,
                       bool lockout) {
  submit_({.query = cat::sets(cat::memoryWrite({.channel = channel,
                                                .frequency = receive.frequency,
                                                .mode = receive.mode,
                                                .lockout = lockout}))});
  if (holdsTransmitHalf(channel)) {
    // Written after the receive half, which the radio also copies into the transmit half.
    submit_({.query = cat::sets(cat::memoryWrite({.channel = channel,
                                                  .transmitHalf = true,
                                                  .frequency = transmit.frequency,
                                                  .mode = transmit.mode,
                                                  .lockout = lockout}))});
  }
  reader_.readBack(channel);
}

// Each write carries frequency and mode along with the flag, so the known contents are sent again
// with only the lockout flipped. An unread or empty channel has nothing to send and gets a beep.
void MemoryList::toggleLockout() {
  const MemoryChannel& c = store_.channel(cursor_);
  if (!store_.known(cursor_) || c.empty()) {
    ui_.beep();
    return;
  }
  write(cursor_, c.receive, c.transmit.value_or(c.receive), !c.lockout);
}

void MemoryList::select() {
  submit_({.query = cat::sets(cat::memorySelect(cursor_))});
  submit_(requestFor(cat::thenStatus(cat::selectFunction(Function::kMemory))));
  close();
}

void MemoryList::close() {
  // The rows are blanked and given back; whoever opened the list draws what they hold.
  ui_.setColour(settings_.colorB);
  for (int row : kRows) {
    if (covered(row)) continue;
    ui_.screen().moveTo(row, kLineCol);
    ui_.screen().write(std::string(kLineWidth, ' '));
  }
  if (messageShown_ && !covered(kMessageRow)) ui_.clearMessageLine();
  // The list is finished before closed_ runs, so the opener draws its rows after this mode has
  // ended. The legend row is not blanked above and is left to the opener.
  finish();
  if (closed_) closed_();
}

}  // namespace pelta
