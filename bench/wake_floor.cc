// A process asleep on a local socket, and nothing else: it waits in ppoll() on its standard
// input (one end of a socket pair), and for each byte that wakes it sends back, as a double of
// CLOCK_MONOTONIC seconds, when it woke. bench/attach.py times the byte from its send until
// then, beside an attached screen's keys: one process more on a key's way costs at least this.
//
// Usage: pelta_wake_floor <&SOCKET. Ends when the other end closes.
#include <poll.h>
#include <time.h>
#include <unistd.h>

int main() {
  for (;;) {
    pollfd p{0, POLLIN, 0};
    if (::ppoll(&p, 1, nullptr, nullptr) < 0) return 1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char byte;
    if (::read(0, &byte, 1) != 1) return 0;
    const double woke = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    if (::write(0, &woke, sizeof woke) != sizeof woke) return 1;
  }
}
