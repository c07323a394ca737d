// The memory list: the radio's hundred channels on the rows below the status box, to browse,
// select and store. It is a mode: its keys are its own while it is up, the status box stays
// live above it, and the radio and the clients are served under it.
//
// Rows: eleven lines of channels, on rows 10 to 13 and 17 to 23 (the server line and the VFO
// rows give way to it; the status box shows what W stores), the list's keys on the legend
// row, and the message line while it shows the reading progress, a question or a message.
//
// What the list shows is the store: what the radio answered, never what was meant. A store
// (W) or a lockout (X) writes the channel with MW, then reads it back. S saves the channels to a
// file and O loads one (memory/memory_list_files.h): while that job runs the list stays up,
// shows its progress, and answers Enter, W, X, R, S and O with "Wait: writing memories 7/30";
// ESC asks whether to stop it. Its outcome shows on the message line until a key, and a file's
// errors on the channel lines.
//
// The questions and the name prompt are modes of their own, opened over the list.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "link/radio_request.h"
#include "memory/memory_job.h"
#include "memory/memory_list_files.h"
#include "memory/memory_reader.h"
#include "memory/memory_store.h"
#include "screen/layout.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"
#include "status/status.h"

namespace pelta {

/// One channel's line as the list shows it (without the cursor mark): its two-digit number,
/// then "..." when not read yet, "---" when empty, else its frequency and mode, LOCKOUT when
/// the scan skips it, and on 90-99 TX with the transmit frequency and mode when they differ
/// from the receive half (TX ... while that half is not read yet; an empty transmit half is
/// not shown).
std::string memoryLineText(const MemoryStore& store, int channel);

class MemoryList : public ScreenMode {
 public:
  /// The rows the channel lines use, top to bottom.
  static constexpr std::span<const int> kRows = layout::kListRows;
  static constexpr int kLines = static_cast<int>(kRows.size());

  /// `submit` queues a request for the radio; `otherKey` gets every key the list has no use
  /// for (the panel's own keys, so A and B still choose the VFO); `closed` runs once it ends.
  /// The list opens its questions on `modes`, and leaves alone the rows of a mode over it.
  /// `jobs` holds the save or load that S and O start.
  MemoryList(const Settings& settings, Ui& ui, const Status& status, const MemoryStore& store,
             MemoryReader& reader, ModeStack& modes, MemoryJobSlot& jobs,
             std::function<void(RadioRequest)> submit,
             std::function<void(const std::string&)> otherKey, std::function<void()> closed);

  void draw() override;
  void key(const std::string& key) override;
  bool ownsRow(int row) const override;

  /// For a list whose screen keeps no files (an attached screen's): S and O say `note` instead
  /// of saving or loading, and ESC closes the list under a job, which is not this list's to stop.
  void setFilesElsewhere(std::string note) { filesElsewhere_ = std::move(note); }

  /// What is known of a channel changed: its line is drawn again.
  void channelChanged(int channel);
  /// The read went on: the progress on the message line.
  void progressChanged();
  /// The memory job's stage or progress changed.
  void jobChanged();

  int cursor() const { return cursor_; }
  /// The list's keys on the legend row (the cursor keys move as in any list).
  static constexpr std::string_view kLegend =
      " ENTER=Select  W=Store  X=Lockout  R=Read again  S=Save  O=Load  ESC=Close";

 private:
  void moveCursor(int to);
  void movePage(int lines);
  void store();
  void write(int channel, const MemoryHalf& receive, const MemoryHalf& transmit, bool lockout);
  void toggleLockout();
  void select();
  void close();
  void jobEnded(const MemoryJob::Outcome& outcome);
  /// A key that would start something while the job runs: the wait message instead.
  void wait();
  /// A message on the message line until the next key.
  void say(std::string text);
  void drawLine(int index);
  void drawMessageLine();
  void drawLegend();
  /// The message line's text now: the question, a message, the progress or nothing.
  std::string messageText() const;
  /// True when a mode opened over the list owns `row`.
  bool covered(int row) const;

  const Settings& settings_;
  Ui& ui_;
  const Status& status_;
  const MemoryStore& store_;
  MemoryReader& reader_;
  ModeStack& modes_;
  MemoryJobSlot& jobs_;
  std::function<void(RadioRequest)> submit_;
  std::function<void(const std::string&)> otherKey_;
  std::function<void()> closed_;
  MemoryListFiles files_;  ///< S and O

  int cursor_ = 0;
  int top_ = 0;  ///< the channel on the first line
  /// The question "overwrite?" while it is up, for the write these halves describe.
  YesNoQuestion* storeQuestion_ = nullptr;
  MemoryHalf askedReceive_, askedTransmit_;
  std::string message_;
  bool waitShown_ = false;  ///< the wait message, following the job's progress, until a key
  /// A file's errors, shown on the channel lines until a key.
  std::vector<std::string> errorLines_;
  bool messageShown_ = false;    ///< the message line holds the list's text
  mutable bool hidden_ = false;  ///< owns no row while it looks at the modes over it
  std::string filesElsewhere_;   ///< set: S and O say this instead
};

}  // namespace pelta
