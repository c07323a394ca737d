#include "control/attached_screen.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "commands/frequency_entry.h"
#include "control/exit_question.h"
#include "memory/memory_list.h"
#include "screen/layout.h"
#include "screen/pause_notice.h"

namespace pelta {

/// The face's terminal as the screen code sees it: a beep travels to the face; keys come from
/// the socket, not from here.
class AttachedScreen::Terminal : public Console {
 public:
  explicit Terminal(AttachedScreen& face) : face_(face) {}
  void render(ScreenBuffer&) override {}
  void beep() override { face_.link_.send(attach::MessageType::kBeep, ""); }
  void collectInput() override {}
  std::string takeKey() override { return ""; }
  bool keyWaiting() override { return false; }
  std::optional<Millis> inputDeadline() override { return std::nullopt; }

 private:
  AttachedScreen& face_;
};

namespace {

/// The face's own colours and call sign over the owner's settings.
Settings faceSettings(const Settings& owner, const attach::Hello& hello) {
  Settings s = owner;
  if (auto it = hello.values.find("call"); it != hello.values.end()) s.myCall = it->second;
  for (Colour* c : {&s.colorA, &s.colorB, &s.colorC, &s.colorD, &s.colorE, &s.colorI}) {
    std::string key = c->key;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (auto it = hello.values.find(key); it != hello.values.end()) {
      c->value = std::strtod(it->second.c_str(), nullptr);
    }
  }
  return s;
}

}  // namespace

AttachedScreen::AttachedScreen(int id, int fd, EventPump& pump, const Settings& ownerSettings,
                               const attach::Hello& hello, OwnerSide& owner)
    : id_(id),
      link_(fd, pump, [this](attach::Message m) { return take(std::move(m)); }),
      owner_(owner),
      settings_(faceSettings(ownerSettings, hello)),
      terminal_(std::make_unique<Terminal>(*this)),
      face_(settings_, *terminal_, host(),
            {status_, commands_, owner.memoryStore, owner.memoryReader, owner.memoryJobs}),
      status_(settings_, ui_, owner.clock),
      commands_(settings_, ui_, owner.status) {
  status_.setRowFilter([this](int row) { return !modes_.ownsRow(row); });
  std::string greeting =
      "Attached to pelta on " + owner_.device + " (pid " + std::to_string(::getpid()) + ")";
  if (hello.values.count("rigctld") && hello.values.at("rigctld") == "1") {
    greeting += "; RIGCTLD is the owner's";
  }
  messageLine_.set(MessageWriter::kNote, std::move(greeting));
  // What the radio's word is now; the owner tells every change after.
  for (MessageWriter w :
       {MessageWriter::kPortLost, MessageWriter::kNotAnswering, MessageWriter::kTransmitLimit}) {
    messageLine_.set(w, owner_.radioWord(w));
  }
  link_.acceptTerminal();  // a screen may lend its terminal: its keys are read here
  link_.send(attach::MessageType::kWelcome, std::to_string(::getpid()) + " " + owner_.device);
  drawFrame();
  refresh();
}

void AttachedScreen::drawFrame() {
  drawnModel_ = &owner_.model();
  face_.drawFrame(drawnModel_->title);
  ui_.setColour(settings_.colorA);
  redraw_ = true;
}

void AttachedScreen::refresh() {
  if (gone()) return;
  modes_.sweep();
  if (&owner_.model() != drawnModel_) {
    // The radio said who it is: its title on the frame.
    drawnModel_ = &owner_.model();
    ui_.drawModelTitle(drawnModel_->title);
    ui_.setColour(settings_.colorA);
  }
  const RadioStatus& now = owner_.status.current();
  if (redraw_ || !(now == drawnStatus_)) {
    status_.follow(owner_.status);
    status_.drawStatusBox();
    status_.drawBandLabel();
    drawnStatus_ = now;
  }
  face_.drawServerLine(owner_.serverLine(), redraw_);
  redraw_ = false;
  messageLine_.refresh();
  screen_.setCursorVisible(false);
  modes_.placeCursor();
  link_.sendFramed(attach::cellMessages(screen_, sent_));
  if (screen_.cursorVisible() != cursorVisible_ || screen_.row() != cursorRow_ ||
      screen_.col() != cursorCol_) {
    cursorVisible_ = screen_.cursorVisible();
    cursorRow_ = screen_.row();
    cursorCol_ = screen_.col();
    link_.sendFramed(attach::cursorMessage(screen_));
  }
}

bool AttachedScreen::take(attach::Message m) {
  // Only keys come from a screen, each as its key decoder gives it; a flood is dropped.
  const bool key = m.type == attach::MessageType::kKey &&
                   (m.body.size() == 1 || (m.body.size() == 2 && m.body[0] == '\0'));
  if (!key || keys_.size() >= kMaxKeys) return false;
  keys_.push_back(std::move(m.body));
  return true;
}

void AttachedScreen::submit(RadioRequest request) {
  if (!request.rejected) {
    request.notice = [this, alive = alive_](const std::string& command) {
      if (!*alive) return;
      notices_.push_back(command);
      showNotices();
    };
  }
  // A screen that is gone takes its timed-out requests with it: they are not sent again.
  request.timedOut = [this, alive = alive_](const std::string& report, RadioRequest again) {
    if (*alive) timedOut(report, std::move(again));
  };
  owner_.submit(std::move(request));
}

void AttachedScreen::timedOut(const std::string& report, RadioRequest again) {
  parked_.push_back(std::move(again));
  if (reportOpen_) return;  // one report stands for every time-out while it is up
  reportOpen_ = true;
  ui_.setColour(settings_.colorD);
  modes_.open(std::make_unique<PauseNotice>(ui_, report, false, [this] {
    reportOpen_ = false;
    ui_.setColour(settings_.colorA);
    redraw_ = true;
    // Sent again in the order they timed out: the oldest goes to the front last.
    std::deque<RadioRequest> again = std::exchange(parked_, {});
    for (; !again.empty(); again.pop_back()) owner_.resend(std::move(again.back()));
  }));
}

void AttachedScreen::showNotices() {
  // A notice waits while a prompt or question takes typed keys, as on the owner's screen.
  if (noticeOpen_ || notices_.empty() || modes_.holdsNotices()) return;
  const std::string command = std::move(notices_.front());
  notices_.pop_front();
  noticeOpen_ = true;
  modes_.open(std::make_unique<PauseNotice>(ui_, "Bad command: " + command + std::string(12, ' '),
                                            true, [this] {
                                              noticeOpen_ = false;
                                              redraw_ = true;
                                            }));
}

void AttachedScreen::takeKeys() {
  showNotices();
  if (!gone()) face_.takeKeys();
}

std::string AttachedScreen::nextKey() {
  if (gone() || keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

ScreenFace::Host AttachedScreen::host() {
  // The first key takes the attach line away.
  auto firstKey = [this](std::string key) {
    if (!key.empty() && std::exchange(greeting_, false)) messageLine_.clear(MessageWriter::kNote);
    return key;
  };
  return {
      .nextKey = [this, firstKey] { return firstKey(nextKey()); },
      .modeKey =
          [this] {
            std::string key = nextKey();
            if (!key.empty()) redraw_ = true;  // what the mode covered, drawn again if it ends
            return key;
          },
      .keyWaiting = [this] { return !gone() && !keys_.empty(); },
      .beforeStart =
          [this, firstKey] {
            // Nothing is sent before the radio has been identified; leaving waits for nothing.
            const std::string key = firstKey(nextKey());
            if (key.empty()) return false;
            const KeyEntry* entry = findKey(key);
            if (entry && entry->action == KeyAction::kConfirmExit) face_.dispatchKey(*entry);
            return true;
          },
      .started = [this] { return owner_.started(); },
      .radioFree = [this] { return !gone() && owner_.radioFree(); },
      .submit = [this](RadioRequest r) { submit(std::move(r)); },
      .sending =
          [this](const KeyEntry& entry) {
            if (entry.transmits) {
              keyed_ = true;
              owner_.keyed(id_, true);
            } else if (entry.send.command == cat::receive()) {
              keyed_ = false;
              owner_.keyed(id_, false);
            }
          },
      .exit =
          [this] {
            modes_.open(std::make_unique<ExitQuestion>(
                settings_, ui_, [this] { end("detached from pelta on " + owner_.device); },
                [this] { redraw_ = true; }));
          },
      .entryNotice =
          [this](std::string text) {
            modes_.open(std::make_unique<PauseNotice>(ui_, std::move(text), true, nullptr));
          },
      // The panel and the server line, drawn anew at the next refresh.
      .listClosed = [this] { redraw_ = true; },
      .model = owner_.model,
      .exitWaits = false,
      // The files an attached screen saves and loads are its own user's, not the owner's.
      .filesElsewhere = "Save and load here with pelta --save-memories or --load-memories",
  };
}

}  // namespace pelta
