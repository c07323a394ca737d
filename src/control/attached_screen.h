// A screen attached over the owner's local socket: a face of the radio's owner.
//
// The owner keeps, for each attached screen, a ScreenFace as for its local screen: a screen
// model, the frame and panel drawn in the face's own colours and call sign from the owner's
// values, its modes and message line (the radio's word as the owner tells it), and the keys it
// sent, which become requests in the owner's queue as the local keys do. Only the cells that
// changed since the last send travel, with the cursor; the face draws them with its own terminal.
// What comes from the face is bounded: a key that is not a key, a message that is not one, a key
// queue that overflows (a flood) or output the face does not take (a stall) drop the face, and
// nobody else notices.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "attach/face_wire.h"
#include "cat/models.h"
#include "commands/commands.h"
#include "control/attached_face.h"
#include "control/face_link.h"
#include "control/key_table.h"
#include "control/screen_face.h"
#include "core/console.h"
#include "core/event_pump.h"
#include "core/settings.h"
#include "link/radio_request.h"
#include "memory/memory_job.h"
#include "memory/memory_reader.h"
#include "memory/memory_store.h"
#include "screen/message_line.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"
#include "status/status.h"

namespace pelta {

/// What a face reads of its owner and gives it: values in, requests out.
struct OwnerSide {
  Clock& clock;
  Status& status;  ///< the panel's values (the toggles take their assumed flags there)
  MemoryStore& memoryStore;
  MemoryReader& memoryReader;
  MemoryJobSlot& memoryJobs;
  std::function<const cat::ModelFacts&()> model;
  std::function<bool()> started;  ///< the radio identified, its reports on
  /// The radio's word on the owner's message line (the port lost, the radio not answering, the
  /// transmit limit), which every face shows too.
  std::function<const std::string&(MessageWriter)> radioWord;
  /// No request waits, none is in flight, no pass runs: a key that opens a mode may act.
  std::function<bool()> radioFree;
  std::function<void(RadioRequest)> submit;
  /// Sends a request again after its time-out report (the front of the queue).
  std::function<void(RadioRequest)> resend;
  /// The face keyed the transmitter (F10), or sent it back to receive (F9).
  std::function<void(int face, bool transmit)> keyed;
  /// The shared-radio server's line for row 10 ("" when it is off).
  std::function<std::string()> serverLine;
  std::string device;  ///< the port as shown: "/dev/ttyUSB0"
  /// Who runs the memory job, when an attached face does ("" for the owner's own list).
  std::string jobHolder = {};
};

class AttachedScreen : public AttachedFace {
 public:
  /// The most keys that may wait; more is a flood.
  static constexpr std::size_t kMaxKeys = 256;

  /// `fd` is the face's connected socket (non-blocking), `id` its number for the owner, `hello`
  /// what it said first. Draws its screen and sends it.
  AttachedScreen(int id, int fd, EventPump& pump, const Settings& ownerSettings,
                 const attach::Hello& hello, OwnerSide& owner);
  ~AttachedScreen() override { *alive_ = false; }
  AttachedScreen(const AttachedScreen&) = delete;
  AttachedScreen& operator=(const AttachedScreen&) = delete;

  int id() const override { return id_; }
  bool gone() const override { return link_.gone(); }
  bool isScreen() const override { return true; }
  bool keyedTransmitter() const override { return keyed_; }

  /// Takes the keys the face sent: to its newest mode, or through the key table.
  void takeKeys() override;
  /// The panel and the lines the owner shows to every face, then the cells that changed.
  void refresh() override;
  void end(const std::string& line) override { link_.end(0, line); }
  void radioWord(MessageWriter writer, const std::string& text) override {
    messageLine_.set(writer, text);
  }
  void memoryChanged(const std::function<void(MemoryList&)>& tell) override {
    if (MemoryList* list = face_.memoryList()) tell(*list);
  }

 private:
  class Terminal;
  bool take(attach::Message m);
  /// This screen as one of the radio's faces: where its keys come from, what they do.
  ScreenFace::Host host();
  /// The next key the face sent ("" when none, or once it is gone).
  std::string nextKey();
  void drawFrame();
  /// A request of this screen's: the notice of its rejection is this screen's own.
  void submit(RadioRequest request);
  void showNotices();
  /// A request of this screen's timed out: its report here, the request sent again after ESC.
  void timedOut(const std::string& report, RadioRequest again);

  int id_;
  FaceLink link_;
  OwnerSide& owner_;
  Settings settings_;
  std::unique_ptr<Console> terminal_;
  ScreenFace face_;
  ScreenBuffer& screen_ = face_.screen();
  Ui& ui_ = face_.ui();
  ModeStack& modes_ = face_.modes();
  MessageLine& messageLine_ = face_.messageLine();
  ScreenBuffer sent_;
  Status status_;
  Commands commands_;
  std::deque<std::string> keys_;
  std::deque<std::string> notices_;  ///< commands of this screen's the radio rejected
  bool noticeOpen_ = false;
  bool reportOpen_ = false;
  std::deque<RadioRequest> parked_;  ///< timed out, sent again once the report is acknowledged
  /// False once the screen is gone: a rejection that comes later is told to nobody.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  const cat::ModelFacts* drawnModel_ = nullptr;
  RadioStatus drawnStatus_;
  bool redraw_ = true;
  bool greeting_ = true;  ///< the attach line is set on the message line, until the first key
  bool keyed_ = false;
  bool cursorVisible_ = false;
  int cursorRow_ = 0, cursorCol_ = 0;
};

}  // namespace pelta
