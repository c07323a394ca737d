// The screenless run's log: one line for each event that matters (started, the radio identified,
// not answering or back, a client connected or gone, the transmit limit, stopping). The screen
// program shows the same events on its screen and keeps no log.
#pragma once

#include <string_view>

namespace pelta {

/// Abstract so it can be faked in tests. The real implementation writes to stderr (main.cc).
class EventLog {
 public:
  virtual ~EventLog() = default;
  /// One event, as a line without its line end. The log shows control bytes harmlessly.
  virtual void line(std::string_view text) = 0;
};

}  // namespace pelta
