// A mode: a prompt, question, notice or report on the screen. While it is up it owns the keys
// and the rows it draws; it ends by handing its result to whoever opened it. The program's loop
// never waits for one: the radio, the clients and the panel are served under every mode.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pelta {

class ScreenMode {
 public:
  virtual ~ScreenMode() = default;
  /// Draws the mode's rows: when it opens, and again when a mode opened over it has ended.
  virtual void draw() = 0;
  /// A key typed while the mode is the newest one up.
  virtual void key(const std::string& key) = 0;
  /// True for a row the mode draws on: nothing else draws there while it is up.
  virtual bool ownsRow(int row) const = 0;
  /// Puts the screen's cursor where the mode's input goes, before the screen is drawn (and shows
  /// it); the cursor is hidden otherwise.
  virtual void placeCursor() {}
  /// True for a mode that takes typed keys (a prompt, a question): a notice waits until it ends.
  virtual bool holdsNotices() const { return false; }
  bool finished() const { return finished_; }

 protected:
  /// Ends the mode; it is dropped at the stack's next look (so its completion may open another).
  void finish() { finished_ = true; }

 private:
  bool finished_ = false;
};

/// The modes that are up, newest last. Keys go to the newest.
class ModeStack {
 public:
  /// Opens `mode` over the others and draws it.
  void open(std::unique_ptr<ScreenMode> mode);
  bool empty() const { return modes_.empty(); }
  /// Hands a key to the newest mode, then drops the modes that have ended.
  void key(const std::string& key);
  /// Drops the modes that have ended; when one has gone, those left draw themselves again.
  // (Asked at every turn of the loop and every draw, mostly with no mode up: that case is
  // answered here, the rest in the .cc.)
  void sweep() {
    if (modes_.empty()) {
      drawnTop_ = nullptr;
      return;
    }
    sweepModes();
  }
  /// True when a mode that is up draws on `row`.
  bool ownsRow(int row) const { return !modes_.empty() && anyOwnsRow(row); }
  void placeCursor();
  /// True when a mode that is up holds notices back.
  bool holdsNotices() const { return !modes_.empty() && anyHoldsNotices(); }
  /// True when a mode of type T is up.
  template <typename T>
  bool has() const {
    for (const auto& m : modes_) {
      if (!m->finished() && dynamic_cast<const T*>(m.get())) return true;
    }
    return false;
  }

 private:
  void sweepModes();
  bool anyOwnsRow(int row) const;
  bool anyHoldsNotices() const;

  std::vector<std::unique_ptr<ScreenMode>> modes_;
  const ScreenMode* drawnTop_ = nullptr;  ///< the newest mode as last drawn
};

}  // namespace pelta
