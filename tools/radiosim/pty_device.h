// The pseudo-terminal the simulated radio sits behind.
#pragma once

#include <string>

namespace radiosim {

/// A pty pair. The slave is set raw at 4800 8N2 before anyone else can open it (so nothing is
/// echoed back to a controller that writes early), and this side keeps one slave descriptor open
/// so the master never reports a hang-up while no controller is attached.
class PtyDevice {
 public:
  PtyDevice() = default;
  ~PtyDevice() { close(); }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  /// Opens a new pair; returns an error text, empty on success.
  std::string open();
  void close();
  bool isOpen() const { return master_ >= 0; }
  int master() const { return master_; }
  const std::string& slavePath() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

/// Points `link` at `target`, replacing an existing symlink (never any other file) atomically.
/// Returns an error text, empty on success.
std::string pointLink(const std::string& link, const std::string& target);

/// Removes `link` if it is a symlink.
void removeLink(const std::string& link);

}  // namespace radiosim
