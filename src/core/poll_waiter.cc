/*
 * Translates the caller's entries into a poll set, blocks in a single ppoll() call and writes the
 * readiness back into the same entries.
 */
#include "core/poll_waiter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/errors.h"

namespace pelta {

void PollWaiter::wait(std::span<PollEntry> entries, std::optional<Millis> deadline) {
  fds_.clear();
  for (const PollEntry& e : entries) {
    short events = 0;
    if (e.events & kReadable) events |= POLLIN;
    if (e.events & kWritable) events |= POLLOUT;
    fds_.push_back({e.fd, events, 0});
  }
  timespec timeout{};
  const timespec* timeoutArg = nullptr;
  if (deadline) {
    // A deadline already past becomes 0, so ppoll() only looks and returns; 1500 ms left becomes 1
    // s and 500000000 ns.
    const Millis ms = std::max<Millis>(0, *deadline - clock_.now());
    timeout.tv_sec = static_cast<time_t>(ms / 1000);
    timeout.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timeoutArg = &timeout;
  }
  const int ready = ppoll(fds_.data(), fds_.size(), timeoutArg, &mask_);
  // Cleared before the error check, so an interrupted wait leaves no readiness from an earlier
  // one.
  for (PollEntry& e : entries) e.ready = 0;
  if (ready < 0) {
    if (errno == EINTR) return;  // a signal: the caller looks at what it recorded
    throw FatalError(std::string("poll: ") + std::strerror(errno));
  }
  // fds_ was filled in the order of entries, so one index serves both.
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    const short r = fds_[i].revents;
    unsigned& out = entries[i].ready;
    if (r & POLLIN) out |= kReadable;
    if (r & POLLOUT) out |= kWritable;
    if (r & (POLLHUP | POLLERR | POLLNVAL)) out |= kHangUp;
  }
}

}  // namespace pelta
