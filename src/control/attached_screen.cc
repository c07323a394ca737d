#include "control/attached_screen.h"

#include <sys/socket.h>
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
  void beep() override { face_.send(attach::frame(attach::MessageType::kBeep, "")); }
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
      fd_(fd),
      pump_(pump),
      owner_(owner),
      settings_(faceSettings(ownerSettings, hello)),
      terminal_(std::make_unique<Terminal>(*this)),
      ui_(settings_, screen_, *terminal_),
      status_(settings_, ui_, owner.clock),
      commands_(settings_, ui_, owner.status) {
  status_.setRowFilter([this](int row) { return !modes_.ownsRow(row); });
  attachLine_ =
      "Attached to pelta on " + owner_.device + " (pid " + std::to_string(::getpid()) + ")";
  if (hello.values.count("rigctld") && hello.values.at("rigctld") == "1") {
    attachLine_ += "; RIGCTLD is the owner's";
  }
  attachLine_.resize(std::min<std::size_t>(attachLine_.size(), 78));
  send(attach::frame(attach::MessageType::kWelcome,
                     std::to_string(::getpid()) + " " + owner_.device));
  drawFrame();
  pump_.watch(fd_, kReadable, [this](unsigned ready) { onReadable(ready); });
  refresh();
}

AttachedScreen::~AttachedScreen() {
  close();
}

void AttachedScreen::drawFrame() {
  drawnModel_ = &owner_.model();
  ui_.setColour(settings_.colorA);
  screen_.setBackground(1);
  screen_.clear();
  ui_.drawFrame(drawnModel_->title);
  ui_.drawCallSign(settings_.myCall);
  showMessage(settings_.colorD, attachLine_);
  ui_.setColour(settings_.colorA);
  redraw_ = true;
}

void AttachedScreen::showMessage(const Colour& colour, const std::string& text) {
  if (modes_.ownsRow(layout::kMessageLine.row)) return;  // a prompt or notice has it
  const int row = screen_.row(), col = screen_.col(), fg = screen_.foreground();
  if (text.empty()) {
    ui_.clearMessageLine();
  } else {
    ui_.setColour(colour);
    ui_.showMessage(text);
  }
  screen_.setForeground(fg);
  screen_.moveTo(row, col);
}

void AttachedScreen::drawServerLine() {
  const std::string text = owner_.serverLine();
  if (text.empty() || modes_.ownsRow(layout::kServerLine.row)) return;
  if (text == drawnServerLine_ && !redraw_) return;
  drawnServerLine_ = text;
  const int row = screen_.row(), col = screen_.col(), fg = screen_.foreground();
  std::string line = text;
  line.resize(layout::kServerLineWidth, ' ');
  ui_.setColour(settings_.colorB);
  screen_.moveTo(layout::kServerLine.row, layout::kServerLine.col);
  screen_.write(line);
  screen_.setForeground(fg);
  screen_.moveTo(row, col);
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
  drawServerLine();
  redraw_ = false;
  // A radio that does not answer shows on every face.
  const bool silent = owner_.started() && !owner_.answering();
  if (silent != silenceShown_ && !modes_.ownsRow(layout::kMessageLine.row)) {
    showMessage(settings_.colorD, silent ? "Radio not answering" : "");
    silenceShown_ = silent;
  }
  screen_.setCursorVisible(false);
  modes_.placeCursor();
  send(attach::cellMessages(screen_, sent_));
  if (screen_.cursorVisible() != cursorVisible_ || screen_.row() != cursorRow_ ||
      screen_.col() != cursorCol_) {
    cursorVisible_ = screen_.cursorVisible();
    cursorRow_ = screen_.row();
    cursorCol_ = screen_.col();
    send(attach::cursorMessage(screen_));
  }
}

void AttachedScreen::onReadable(unsigned ready) {
  // One read a turn: a face that never stops sending cannot hold the loop, and what waits to
  // be taken stays bounded.
  char buf[4096];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    close();  // the face is gone
    return;
  }
  if (n > 0) reader_.feed({buf, static_cast<std::size_t>(n)});
  while (std::optional<attach::Message> m = reader_.next()) {
    const bool key = m->type == attach::MessageType::kKey &&
                     (m->body.size() == 1 || (m->body.size() == 2 && m->body[0] == '\0'));
    if (!key || keys_.size() >= kMaxKeys) {
      close();  // nonsense, or a flood: the face is dropped
      return;
    }
    keys_.push_back(std::move(m->body));
  }
  if (reader_.broken() || (n <= 0 && (ready & kHangUp))) close();
}

void AttachedScreen::takeKeys() {
  while (!gone()) {
    if (!modes_.empty()) {
      if (keys_.empty()) return;
      std::string key = std::move(keys_.front());
      keys_.pop_front();
      modes_.key(key);
      redraw_ = true;
      continue;
    }
    const bool free = owner_.radioFree();
    if (heldKey_ && !free) return;
    if (!heldKey_ && keys_.empty()) return;
    std::string key;
    if (heldKey_) {
      key = std::exchange(heldKey_, std::nullopt).value();
    } else {
      key = std::move(keys_.front());
      keys_.pop_front();
    }
    if (greeting_) {
      greeting_ = false;
      showMessage(settings_.colorD, "");
    }
    const KeyEntry* entry = findKey(key);
    if (!entry) continue;
    if (entry->action == KeyAction::kConfirmExit) {
      dispatchKey(*entry);  // leaving waits for nothing
      continue;
    }
    if (!owner_.started()) continue;  // nothing is sent before the radio has been identified
    if (drawsOwnRows(entry->action) && !free) {
      // Keys act in the order typed: this one waits for the requests before it.
      heldKey_ = std::move(key);
      return;
    }
    dispatchKey(*entry);
  }
}

void AttachedScreen::dispatchKey(const KeyEntry& entry) {
  switch (entry.action) {
    case KeyAction::kSend:
      if (entry.transmits) {
        keyed_ = true;
        owner_.keyed(id_, true);
      } else if (entry.send.command == cat::receive()) {
        keyed_ = false;
        owner_.keyed(id_, false);
      }
      owner_.submit(requestFor(entry.send, {.step = entry.step}));
      break;
    case KeyAction::kScanToggle:
      owner_.submit(commands_.scanToggle());
      break;
    case KeyAction::kSplitToggle:
      owner_.submit(commands_.splitToggle());
      break;
    case KeyAction::kTunerToggle:
      owner_.submit(commands_.tunerToggle());
      break;
    case KeyAction::kLock:
      owner_.submit(commands_.lock(true));
      break;
    case KeyAction::kUnlock:
      owner_.submit(commands_.lock(false));
      break;
    case KeyAction::kConfirmExit:
      modes_.open(std::make_unique<ExitQuestion>(
          settings_, ui_, [this] { end("detached from pelta on " + owner_.device); },
          [this] { redraw_ = true; }));
      break;
    case KeyAction::kFrequencyEntry:
      modes_.open(std::make_unique<FrequencyEntry>(
          settings_, ui_, status_, owner_.model(), owner_.submit, [this](std::string text) {
            modes_.open(std::make_unique<PauseNotice>(ui_, std::move(text), true, nullptr));
          }));
      break;
    case KeyAction::kShowHelp:
      ui_.showHelp();
      break;
    case KeyAction::kMemoryList:
      break;  // the memory list is the owner's screen's
  }
}

void AttachedScreen::send(const std::string& bytes) {
  if (gone() || bytes.empty()) return;
  output_ += bytes;
  flush();
}

void AttachedScreen::flush() {
  while (!output_.empty()) {
    const ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      output_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close();  // the face is gone
    return;
  }
  if (output_.size() > kMaxOutput) {
    close();  // it stopped reading
    return;
  }
  pump_.watch(fd_, output_.empty() ? kReadable : kReadable | kWritable, [this](unsigned ready) {
    if (ready & kWritable) flush();
    if (!gone() && (ready & (kReadable | kHangUp))) onReadable(ready);
  });
}

void AttachedScreen::end(const std::string& line) {
  if (gone()) return;
  std::string body(1, '\0');
  body += line;
  output_ += attach::frame(attach::MessageType::kEnd, body);
  // The last words go out as far as the socket takes them, then the face is closed.
  while (!output_.empty()) {
    const ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      output_.erase(0, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  close();
}

void AttachedScreen::close() {
  if (fd_ < 0) return;
  pump_.unwatch(fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace pelta
