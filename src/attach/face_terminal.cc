#include "attach/face_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace pelta::attach {

namespace {

/// The next space-separated field of `text`, taken off its front.
std::string_view field(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const std::size_t end = text.find(' ');
  const std::string_view f = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  return f;
}

bool number(std::string_view f, long& out) {
  const auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), out);
  return ec == std::errc() && p == f.data() + f.size() && !f.empty();
}

}  // namespace

std::optional<ProcessTerminal> parseProcessStat(std::string_view text) {
  // "PID (COMMAND) STATE PPID PGRP SESSION TTY_NR TPGID ...": the command may hold anything,
  // spaces and parentheses too, so the fields start after the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  ProcessTerminal t;
  const std::string_view state = field(rest);
  // The kernel's states are letters (R, S, D, T, Z...); anything else is not a stat line.
  if (state.size() != 1 ||
      !((state[0] >= 'A' && state[0] <= 'Z') || (state[0] >= 'a' && state[0] <= 'z'))) {
    return std::nullopt;
  }
  t.state = state[0];
  long parent = 0, session = 0;
  if (!number(field(rest), parent) || !number(field(rest), t.group) ||
      !number(field(rest), session) || !number(field(rest), t.tty) ||
      !number(field(rest), t.foreground)) {
    return std::nullopt;
  }
  return t;
}

bool sameDevice(long tty, dev_t rdev) {
  // The kernel's encoding: minor's low byte, major in bits 8-19, minor's high bits above.
  const unsigned long v = static_cast<unsigned long>(tty);
  const unsigned long maj = (v >> 8) & 0xfff;
  const unsigned long min = (v & 0xff) | ((v >> 12) & 0xfff00);
  return tty > 0 && maj == major(rdev) && min == minor(rdev);
}

std::unique_ptr<FaceTerminal> FaceTerminal::take(int fd, pid_t pid, pid_t group, std::string& why) {
  auto refuse = [&](const char* reason) -> std::unique_ptr<FaceTerminal> {
    ::close(fd);
    why = reason;
    return nullptr;
  };
  struct stat st {};
  if (!::isatty(fd) || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    return refuse("not a terminal");
  }
  if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) return refuse("not opened for reading only");
  if (pid <= 0 || group <= 0 || ::getpgid(pid) != group) return refuse("not the face's group");
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int stat = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (stat < 0) return refuse("the face's process cannot be seen");
  std::unique_ptr<FaceTerminal> t(new FaceTerminal(fd, stat, group));
  char buf[1024];
  const ssize_t n = ::pread(stat, buf, sizeof buf, 0);
  const std::optional<ProcessTerminal> p =
      n > 0 ? parseProcessStat({buf, static_cast<std::size_t>(n)}) : std::nullopt;
  if (!p || p->group != group || !sameDevice(p->tty, st.st_rdev)) {
    why = "not the face's own terminal";
    return nullptr;
  }
  // The owner's reads never block; this open file description is the owner's alone.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return t;
}

FaceTerminal::~FaceTerminal() {
  ::close(fd_);
  ::close(stat_);
}

FaceTerminal::Face FaceTerminal::face() const {
  char buf[1024];
  const ssize_t n = ::pread(stat_, buf, sizeof buf, 0);
  if (n <= 0) return Face::kGone;  // ESRCH: the process has ended
  const std::optional<ProcessTerminal> p = parseProcessStat({buf, static_cast<std::size_t>(n)});
  if (!p || p->state == 'Z' || p->state == 'X' || p->state == 'x') return Face::kGone;
  if (p->tty == 0) return Face::kGone;  // its terminal hung up: the face has none now
  if (p->state == 'T' || p->state == 't' || p->foreground != group_) return Face::kAside;
  return Face::kForeground;
}

}  // namespace pelta::attach
