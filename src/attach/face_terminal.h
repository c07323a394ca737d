// The terminal an attached screen lends its owner, so that the owner reads the screen's keys
// itself and the face's own process is not woken for each one.
//
// Principles of operation
// - A face lends its terminal only to an owner of its own user. It opens the terminal anew, for
//   reading only (its own open file description: no flag the owner sets reaches the face's
//   standard input), and passes that descriptor after its welcome, with its process group.
// - The owner takes it only from a peer of its own user whose process is in that group, and only
//   a terminal that is the controlling terminal of that process.
// - The owner may read it only while the face's process runs (not stopped, not gone) and its
//   group is the terminal's foreground group: a shell that takes the terminal back, or a face
//   that stopped, keeps its input. The owner is in another session, where the terminal's own
//   calls (tcgetpgrp) answer nothing, so the face's /proc/PID/stat tells it: its state, its
//   terminal and the terminal's foreground group.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelta::attach {

/// What /proc/PID/stat says of a process's terminal.
struct ProcessTerminal {
  char state = '?';     ///< R, S, D, T (stopped), t (traced), Z, X, ...
  long group = 0;       ///< its process group
  long tty = 0;         ///< its controlling terminal, as the kernel encodes the device number
  long foreground = 0;  ///< the foreground process group of that terminal (-1: none)
};
/// The fields of a stat line; nothing for text that is not one.
std::optional<ProcessTerminal> parseProcessStat(std::string_view text);

/// Whether `tty` (a stat line's encoding) names the device `rdev`.
bool sameDevice(long tty, dev_t rdev);

class FaceTerminal {
 public:
  /// Takes `fd` (closed when it cannot be taken) from the face whose process is `pid` and says
  /// its group is `group`; nothing, with `why`, for a descriptor that is not the terminal of
  /// that process, or a process not in that group.
  static std::unique_ptr<FaceTerminal> take(int fd, pid_t pid, pid_t group, std::string& why);
  ~FaceTerminal();
  FaceTerminal(const FaceTerminal&) = delete;
  FaceTerminal& operator=(const FaceTerminal&) = delete;

  int fd() const { return fd_; }
  enum class Face { kForeground, kAside, kGone };
  /// Where the face is now: running in its terminal's foreground (read it), stopped or behind
  /// another group (leave it), or its process gone or left without its terminal (hung up).
  Face face() const;

 private:
  FaceTerminal(int fd, int stat, pid_t group) : fd_(fd), stat_(stat), group_(group) {}
  int fd_;
  int stat_;  ///< /proc/PID/stat of the face's process, kept open: it reads ESRCH once that ends
  pid_t group_;
};

}  // namespace pelta::attach
