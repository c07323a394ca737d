#include "core/poll_waiter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/errors.h"
#include "core/signals.h"

namespace pelta {

void PollWaiter::wait(std::optional<Millis> deadline) {
  pollfd fds[2];
  nfds_t count = 0;
  int ttyIndex = -1;
  if (!ttyGone_ && ttyFd_ >= 0) {
    ttyIndex = static_cast<int>(count);
    fds[count++] = {ttyFd_, POLLIN, 0};
  }
  if (const int fd = port_.pollFd(); fd >= 0) fds[count++] = {fd, POLLIN, 0};

  timespec timeout{};
  const timespec* timeoutArg = nullptr;
  if (deadline) {
    const Millis ms = std::max<Millis>(0, *deadline - clock_.now());
    timeout.tv_sec = static_cast<time_t>(ms / 1000);
    timeout.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timeoutArg = &timeout;
  }
  ttySeen_ = true;
  const int ready = ppoll(fds, count, timeoutArg, &mask_);
  if (ready < 0) {
    if (errno == EINTR) return;  // a signal: the caller looks at what it recorded
    throw FatalError(std::string("poll: ") + std::strerror(errno));
  }
  ttySeen_ = ttyIndex >= 0 && fds[ttyIndex].revents != 0;
  if (ttyIndex >= 0 && (fds[ttyIndex].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    ttyGone_ = true;
    noteHangup();
  }
}

}  // namespace pelta
