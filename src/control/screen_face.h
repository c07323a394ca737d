// One screen of the radio: the owner's own, on the local terminal, or an attached one, whose
// cells travel over its face's socket. Each has its screen model, drawn through its Console, its
// modes, its message line, the key typed ahead that waits for the radio, its memory list and
// the key dispatch: a key goes to the newest mode, or through the key table to a request, a
// mode or the help pages.
//
// What differs between the owner's screen and an attached one is its Host's: where keys come
// from, whose requests they become, what keying the transmitter tells, what leaving does.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cat/models.h"
#include "commands/commands.h"
#include "control/key_table.h"
#include "core/console.h"
#include "core/settings.h"
#include "link/radio_request.h"
#include "memory/memory_job.h"
#include "memory/memory_list.h"
#include "memory/memory_reader.h"
#include "memory/memory_store.h"
#include "screen/message_line.h"
#include "screen/screen_buffer.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"
#include "status/status.h"

namespace pelta {

class ScreenFace {
 public:
  struct Host {
    /// The next key typed while no mode is up ("" when none).
    std::function<std::string()> nextKey;
    /// The next key typed for the mode that is up ("" when none).
    std::function<std::string()> modeKey;
    /// True when nextKey, modeKey or beforeStart has a key to give: a turn without one looks no
    /// further (unset: they are asked every time).
    std::function<bool()> keyWaiting;
    /// Until the radio has been identified: takes a key typed then; false when none came.
    std::function<bool()> beforeStart;
    std::function<bool()> started;
    /// No request waits, none is in flight, no pass runs: a key that opens a mode may act.
    std::function<bool()> radioFree;
    std::function<void(RadioRequest)> submit;
    /// A key that only sends, told before its request goes: F10 keys the transmitter.
    std::function<void(const KeyEntry&)> sending;
    /// ESC: the exit question.
    std::function<void()> exit;
    /// The frequency entry's notice (a frequency the model cannot take).
    std::function<void(std::string)> entryNotice;
    /// The memory list has gone: the panel it covered is drawn again.
    std::function<void()> listClosed;
    /// The radio's model (its frequency range for the entry).
    std::function<const cat::ModelFacts&()> model;
    /// True when ESC waits for the requests typed before it, as the keys that draw do.
    bool exitWaits = true;
    /// Set when the memory list's S and O are not this screen's: the line the list says then.
    std::string filesElsewhere = {};
  };
  /// What a screen reads of the radio: the panel it draws and the memory channels.
  struct Radio {
    Status& panel;
    Commands& commands;
    MemoryStore& memoryStore;
    MemoryReader& memoryReader;
    MemoryJobSlot& memoryJobs;
  };

  ScreenFace(const Settings& settings, Console& console, Host host, Radio radio);
  /// A face whose radio is made after it (the owner's own, whose radio takes its Ui and modes):
  /// connect() gives it, before any key is taken.
  ScreenFace(const Settings& settings, Console& console, Host host);
  void connect(Radio radio) { radio_.emplace(radio); }

  ScreenBuffer& screen() { return screen_; }
  Ui& ui() { return ui_; }
  ModeStack& modes() { return modes_; }
  MessageLine& messageLine() { return messageLine_; }
  /// The memory list while it is up, else null.
  MemoryList* memoryList() const { return memoryList_; }

  /// Takes the keys typed: to the newest mode, or through the key table. A key that opens a
  /// mode waits until the requests before it have been served; the keys after it wait with it.
  void takeKeys();
  /// What a key of the key table does.
  void dispatchKey(const KeyEntry& entry);
  /// The screen cleared, the frame drawn with the model's title, the call sign, the message line.
  void drawFrame(std::string_view modelTitle);
  /// Row 10: the shared-radio server's line ("" while it is off), drawn when it changes, or
  /// `anew` once what covered the row has gone; never under a mode that draws there.
  void drawServerLine(const std::string& text, bool anew = false);

 private:
  void openMemoryList();

  const Settings& settings_;
  Host host_;
  std::optional<Radio> radio_;
  ScreenBuffer screen_;
  Ui ui_;
  ModeStack modes_;
  MessageLine messageLine_;
  /// A key that opens a mode, waiting for the requests typed before it.
  std::optional<std::string> heldKey_;
  MemoryList* memoryList_ = nullptr;
  std::string drawnServerLine_;  ///< the server's line as last drawn
};

}  // namespace pelta
