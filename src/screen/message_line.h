// The message line (row 15): one line, several writers, shown by priority.
//
// Each writer sets or clears its own entry; the line shows the set entry of the highest
// priority. Clearing it shows the next one again, so a word hidden under a more important one
// comes back once that goes. Above every entry stand the modes (a prompt, a question, a notice
// such as "Bad command: ...", a time-out report, the memory list's line): while a mode draws on
// the row, nothing here is drawn, and once the row is free again the entry on top is drawn anew
// (a mode gives the line back empty).
//
// The entries, most important first:
//   kPortLost       "Radio port lost: waiting for it on ..." while the port is out of reach;
//   kNotAnswering   "Radio not answering" while the radio does not answer;
//   kTransmitLimit  the transmit limit's countdown and its end;
//   kWaiting        "Waiting for the radio on ..." until the radio has said who it is;
//   kNote           a word the screen says once it is up: an attached screen's greeting (until
//                   the first key), the server that could not start, a model that is not the
//                   one expected.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "core/settings.h"
#include "screen/ui.h"

namespace pelta {

enum class MessageWriter { kPortLost, kNotAnswering, kTransmitLimit, kWaiting, kNote };

class MessageLine {
 public:
  /// Draws with `ui` in `colour`; `covered` says whether a mode draws on the row now.
  MessageLine(Ui& ui, const Colour& colour, std::function<bool()> covered)
      : ui_(ui), colour_(colour), covered_(std::move(covered)) {}

  /// Sets the writer's entry ("" clears it) and draws the line when what it shows changes.
  /// A text longer than the line is cut to it.
  void set(MessageWriter writer, std::string text);
  void clear(MessageWriter writer) { set(writer, {}); }
  /// The writer's entry ("" when it is not set).
  const std::string& entry(MessageWriter writer) const {
    return entries_[static_cast<std::size_t>(writer)];
  }
  /// The entry on top ("" when none is set), whether or not a mode covers it.
  const std::string& shown() const;
  /// Once the row is free again after a mode, draws the entry on top. Called before each
  /// render.
  void refresh();
  /// The screen was cleared: the entry on top is drawn again now, unless a mode covers the row.
  void screenCleared();

 private:
  void draw();

  Ui& ui_;
  const Colour& colour_;
  std::function<bool()> covered_;
  std::array<std::string, 5> entries_;
  /// What the row holds, as last drawn here; none while (or since) a mode covered it.
  std::optional<std::string> drawn_ = std::string();
};

}  // namespace pelta
