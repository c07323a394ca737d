// The bare exchange on a pseudo-terminal: one write of "FA;" CR, a ppoll() for the reply, its
// read, and nothing else. bench/line_cost.py runs it on the radiosim that a status pass was just
// measured on, in the same run, so that the pass's CPU is told as a multiple of this floor.
//
// Usage: pelta_exchange_floor DEVICE COUNT. Prints "<COUNT> exchanges, <MICROS> us CPU each".
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DEVICE COUNT\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetspeed(&t, B4800);
    t.c_cflag |= CSTOPB | CLOCAL;
    tcsetattr(fd, TCSANOW, &t);
  }
  static const char kQuery[] = "FA;\r";
  char buf[256];
  const double before = cpuSeconds();
  for (int i = 0; i < count; ++i) {
    if (write(fd, kQuery, sizeof kQuery - 1) != static_cast<ssize_t>(sizeof kQuery - 1)) {
      std::perror("write");
      return 1;
    }
    bool ended = false;
    while (!ended) {
      pollfd p{fd, POLLIN, 0};
      if (ppoll(&p, 1, nullptr, nullptr) < 0) {
        std::perror("ppoll");
        return 1;
      }
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0) continue;  // EAGAIN: woken for nothing
      if (n == 0) {
        std::fprintf(stderr, "the device hung up\n");
        return 1;
      }
      ended = std::memchr(buf, ';', static_cast<std::size_t>(n)) != nullptr;
    }
  }
  const double each = (cpuSeconds() - before) / count;
  std::printf("%d exchanges, %.2f us CPU each\n", count, each * 1e6);
  return 0;
}
