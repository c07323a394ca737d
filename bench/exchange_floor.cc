// The bare exchange on a pseudo-terminal, and the bare status pass made of it: what a pass costs
// the kernel with none of pelta's code around it. bench/line_cost.py runs both on the radiosim that
// a status pass was just measured on, in the same run, so that the pass's CPU is told as a
// multiple of each.
//
// Usage:
//   pelta_exchange_floor DEVICE COUNT
//     COUNT exchanges back to back: one write of "FA;" CR, a ppoll() for the reply, its read, and
//     nothing else. Prints "<COUNT> exchanges, <MICROS> us CPU each".
//   pelta_exchange_floor --pass DEVICE
//     The bare key-A pass, for as long as the terminal on standard input stays open: a ppoll() on
//     the terminal, the key's one read, then the pass's four exchanges as pelta writes them
//     ("FN0;IF;", whose report and answer come back, "FA;", "FB;", "MR0000;"), each a write, a
//     ppoll() and a read until its replies are in. The harness sends the keys and times the passes
//     as it does pelta's, so the two are measured alike: after the same idle, with the same calls.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

int openRadio(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetspeed(&t, B4800);
    t.c_cflag |= CSTOPB | CLOCAL;
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

/// Blocks in ppoll() until `fd` is readable; false when it hung up.
bool awaitInput(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (ppoll(&p, 1, nullptr, nullptr) < 0) {
    std::perror("ppoll");
    std::exit(1);
  }
  return (p.revents & POLLIN) != 0 || (p.revents & (POLLHUP | POLLERR)) == 0;
}

/// Writes `command` and reads until `replies` replies (each ending in ";") are in.
void exchange(int fd, const char* command, int replies) {
  const std::size_t size = std::strlen(command);
  if (write(fd, command, size) != static_cast<ssize_t>(size)) {
    std::perror("write");
    std::exit(1);
  }
  char buf[256];
  while (replies > 0) {
    if (!awaitInput(fd)) {
      std::fprintf(stderr, "the device hung up\n");
      std::exit(1);
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) continue;  // EAGAIN: woken for nothing
    if (n == 0) {
      std::fprintf(stderr, "the device hung up\n");
      std::exit(1);
    }
    replies -= static_cast<int>(std::count(buf, buf + n, ';'));
  }
}

int exchanges(const char* device, int count) {
  const int fd = openRadio(device);
  const double before = cpuSeconds();
  for (int i = 0; i < count; ++i) exchange(fd, "FA;\r", 1);
  const double each = (cpuSeconds() - before) / count;
  std::printf("%d exchanges, %.2f us CPU each\n", count, each * 1e6);
  return 0;
}

int passes(const char* device) {
  const int radio = openRadio(device);
  termios keys{};
  if (tcgetattr(STDIN_FILENO, &keys) == 0) {
    cfmakeraw(&keys);
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
  // The radio's reports on, as pelta leaves them at start-up: its report is the reply.
  exchange(radio, "AI1;\r", 1);
  for (;;) {
    if (!awaitInput(STDIN_FILENO)) return 0;
    char key[16];
    const ssize_t n = read(STDIN_FILENO, key, sizeof key);
    if (n <= 0) return 0;  // the terminal is gone: the harness has stopped
    exchange(radio, "FN0;IF;\r", 2);
    exchange(radio, "FA;\r", 1);
    exchange(radio, "FB;\r", 1);
    exchange(radio, "MR0000;\r", 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pass") == 0) return passes(argv[2]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DEVICE COUNT | %s --pass DEVICE\n", argv[0], argv[0]);
    return 2;
  }
  return exchanges(argv[1], std::atoi(argv[2]));
}
