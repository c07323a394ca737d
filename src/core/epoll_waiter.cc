#include "core/epoll_waiter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/errors.h"
#include "core/signals.h"

namespace pelta {

namespace {

std::uint32_t epollEvents(unsigned events) {
  std::uint32_t e = 0;
  if (events & kReadable) e |= EPOLLIN;
  if (events & kWritable) e |= EPOLLOUT;
  return e;  // a hang-up and an error are always reported
}

}  // namespace

EpollWaiter::EpollWaiter(Clock& clock)
    : clock_(clock), mask_(waitMask()), epfd_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epfd_ < 0) throw FatalError(std::string("epoll: ") + std::strerror(errno));
}

EpollWaiter::~EpollWaiter() {
  ::close(epfd_);
}

void EpollWaiter::drop(int fd) {
  Slot& s = slots_[static_cast<std::size_t>(fd)];
  if (!s.held) return;
  // Fails only for a descriptor closed already, which the kernel has dropped by itself.
  epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
  s.held = false;
  std::erase(held_, fd);
}

void EpollWaiter::forget(int fd) {
  if (fd >= 0 && static_cast<std::size_t>(fd) < slots_.size()) drop(fd);
}

bool EpollWaiter::sync(std::span<PollEntry> entries) {
  ++waits_;
  bool readyAlready = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PollEntry& e = entries[i];
    e.ready = 0;
    if (e.fd < 0) continue;  // as poll() does: ignored
    const auto index = static_cast<std::size_t>(e.fd);
    if (index >= slots_.size()) slots_.resize(index + 1);
    Slot& s = slots_[index];
    s.seen = waits_;
    s.entry = i;
    if (s.held && s.events == e.events) continue;
    epoll_event ev{};
    ev.events = epollEvents(e.events);
    ev.data.fd = e.fd;
    int op = s.held ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int done = epoll_ctl(epfd_, op, e.fd, &ev);
    if (done != 0 && (errno == ENOENT || errno == EEXIST)) {
      // The kernel's set is not as remembered: the number was closed and opened again unseen,
      // or holds a descriptor still registered. Made to hold it as asked.
      op = errno == ENOENT ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
      done = epoll_ctl(epfd_, op, e.fd, &ev);
    }
    if (done == 0) {
      if (!s.held) held_.push_back(e.fd);
      s.held = true;
      s.events = e.events;
      continue;
    }
    const int error = errno;
    if (s.held) drop(e.fd);
    if (error == EPERM) {
      // Not a descriptor one can wait on (a regular file): always ready.
      e.ready = e.events & (kReadable | kWritable);
    } else if (error == EBADF) {
      e.ready = kHangUp;  // not open: as poll()'s POLLNVAL
    } else {
      throw FatalError(std::string("epoll: ") + std::strerror(error));
    }
    readyAlready = readyAlready || e.ready != 0;
  }
  // What is no longer asked for leaves the kernel's set.
  for (std::size_t i = held_.size(); i-- > 0;) {
    const int fd = held_[i];
    if (slots_[static_cast<std::size_t>(fd)].seen != waits_) drop(fd);
  }
  return readyAlready;
}

void EpollWaiter::letSignalsIn() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&pending, sig) == 1 && sigismember(&mask_, sig) == 0) {
      const timespec atOnce{};
      ppoll(nullptr, 0, &atOnce, &mask_);  // runs the handlers of what is pending, and returns
      return;
    }
  }
}

void EpollWaiter::wait(std::span<PollEntry> entries, std::optional<Millis> deadline) {
  int timeout = -1;
  const bool readyAlready = sync(entries);
  if (readyAlready) {
    timeout = 0;
  } else if (deadline) {
    const Millis ms = std::clamp<Millis>(*deadline - clock_.now(), 0, INT_MAX);
    timeout = static_cast<int>(ms);
  }
  events_.resize(std::max<std::size_t>(held_.size(), 1));
  const int n =
      epoll_pwait(epfd_, events_.data(), static_cast<int>(events_.size()), timeout, &mask_);
  if (n < 0) {
    if (errno == EINTR) {
      for (PollEntry& e : entries) e.ready = 0;
      return;  // a signal: the caller looks at what it recorded
    }
    throw FatalError(std::string("epoll: ") + std::strerror(errno));
  }
  // A wait that need not block returns from epoll_pwait() without looking at signals; poll()
  // takes them when nothing is ready, and so does this wait.
  if (n == 0 && timeout == 0 && !readyAlready) letSignalsIn();
  for (int i = 0; i < n; ++i) {
    const std::uint32_t r = events_[static_cast<std::size_t>(i)].events;
    const Slot& s = slots_[static_cast<std::size_t>(events_[static_cast<std::size_t>(i)].data.fd)];
    unsigned& out = entries[s.entry].ready;
    if (r & EPOLLIN) out |= kReadable;
    if (r & EPOLLOUT) out |= kWritable;
    if (r & (EPOLLHUP | EPOLLERR)) out |= kHangUp;
  }
}

}  // namespace pelta
