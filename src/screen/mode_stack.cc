#include <algorithm>

#include "screen/screen_mode.h"

namespace pelta {

void ModeStack::open(std::unique_ptr<ScreenMode> mode) {
  modes_.push_back(std::move(mode));
  drawnTop_ = modes_.back().get();
  modes_.back()->draw();
}

void ModeStack::key(const std::string& key) {
  // The newest mode that has not ended takes it.
  for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) {
    if (!(*it)->finished()) {
      (*it)->key(key);
      break;
    }
  }
  sweep();
}

void ModeStack::sweepModes() {
  const std::size_t before = modes_.size();
  std::erase_if(modes_, [](const auto& m) { return m->finished(); });
  if (modes_.empty()) {
    drawnTop_ = nullptr;
    return;
  }
  if (modes_.size() == before && modes_.back().get() == drawnTop_) return;
  // A mode has gone: those left draw themselves again, oldest first, so that each shows what the
  // one over it no longer covers and the newest is drawn last.
  drawnTop_ = modes_.back().get();
  for (const auto& m : modes_) m->draw();
}

bool ModeStack::anyOwnsRow(int row) const {
  return std::any_of(modes_.begin(), modes_.end(),
                     [row](const auto& m) { return !m->finished() && m->ownsRow(row); });
}

bool ModeStack::anyHoldsNotices() const {
  return std::any_of(modes_.begin(), modes_.end(),
                     [](const auto& m) { return !m->finished() && m->holdsNotices(); });
}

void ModeStack::placeCursor() {
  if (!modes_.empty()) modes_.back()->placeCursor();
}

}  // namespace pelta
