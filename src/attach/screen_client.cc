#include "attach/screen_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "attach/owner_socket.h"
#include "core/deadline_timer.h"
#include "core/epoll_waiter.h"
#include "core/event_pump.h"
#include "core/signals.h"
#include "screen/screen_buffer.h"

namespace pelta::attach {

namespace {

/// Lends the terminal of `input` to the owner on `fd` when the owner is of this user: opened
/// anew for reading only, so that the owner's descriptor is its own open file description.
/// True once the owner has it; its keys are then the owner's to read.
bool lendTerminal(int fd, int input) {
  const std::optional<uid_t> owner = peerUid(fd);
  if (!owner || *owner != ::geteuid()) return false;  // the service never reads a terminal
  // Only the controlling terminal, with this process in its foreground, is the owner's to
  // take (it checks as much); any other input keeps its keys on the socket.
  if (::tcgetpgrp(input) != ::getpgrp()) return false;
  const char* name = ::ttyname(input);
  if (!name) return false;
  const int terminal = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) return false;
  const bool lent = sendTerminal(fd, terminal, ::getpgrp());
  ::close(terminal);
  return lent;
}

}  // namespace

Greeting greet(int fd, const Hello& hello, Millis patience) {
  Greeting g;
  if (!sendAll(fd, frame(MessageType::kHello, hello.encode()))) return g;
  MessageReader reader;
  Millis left = patience;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r == 0) return g;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return g;
    // One byte at a time: what follows the welcome stays in the socket for the screen.
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n <= 0) return g;
    reader.feed({&c, 1});
    if (std::optional<Message> m = reader.next()) {
      if (m->type == MessageType::kWelcome) {
        g.welcomed = true;
      } else if (m->type == MessageType::kEnd && !m->body.empty()) {
        g.status = static_cast<unsigned char>(m->body[0]);
        g.line = m->body.substr(1);
      }
      return g;
    }
    if (reader.broken()) return g;
  }
}

Ending runAttachedScreen(int fd, Clock& clock, NcursesConsole& console) {
  EpollWaiter waiter(clock);
  EventPump pump(clock, waiter);
  ScreenBuffer screen;
  MessageReader reader;
  std::string output;
  std::optional<Ending> ending;

  auto watchSocket = [&] {
    pump.setEvents(fd, output.empty() ? kReadable : kReadable | kWritable);
  };
  auto flushOutput = [&] {
    while (!output.empty()) {
      const ssize_t n = ::send(fd, output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        output.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    watchSocket();
  };
  auto sendKeys = [&] {
    for (std::string key = console.takeKey(); !key.empty(); key = console.takeKey()) {
      output += frame(MessageType::kKey, key);
    }
    flushOutput();
  };
  std::function<void()> syncInputTimer;
  // A lone ESC being timed is decided once its delay has passed, input or not.
  DeadlineTimer inputTimer(pump, [&] {
    console.collectInput();
    syncInputTimer();
    sendKeys();
  });
  syncInputTimer = [&] { inputTimer.set(console.inputDeadline()); };
  auto onSocket = [&](unsigned ready) {
    if (ready & kWritable) flushOutput();
    if (!(ready & (kReadable | kHangUp))) return;
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      ending = Ending{1, "the pelta this screen was attached to stopped unexpectedly", true};
      return;
    }
    reader.feed({buf, static_cast<std::size_t>(n)});
    while (std::optional<Message> m = reader.next()) {
      bool ok = true;
      switch (m->type) {
        case MessageType::kCells:
          ok = applyCells(m->body, screen);
          break;
        case MessageType::kCursor:
          ok = applyCursor(m->body, screen);
          break;
        case MessageType::kBeep:
          console.beep();
          break;
        case MessageType::kEnd:
          ok = !m->body.empty();
          if (ok) {
            const int status = static_cast<unsigned char>(m->body[0]);
            ending = Ending{status, m->body.substr(1), status != 0};
            return;
          }
          break;
        default:
          break;
      }
      if (!ok) {
        ending = Ending{1, "the pelta this screen was attached to sent nonsense", true};
        return;
      }
    }
    if (reader.broken())
      ending = Ending{1, "the pelta this screen was attached to sent nonsense", true};
  };

  pump.watch(fd, kReadable, onSocket);
  // Its keys go over the socket only when the owner does not read them from the terminal.
  if (!lendTerminal(fd, console.inputFd())) {
    pump.watch(console.inputFd(), kReadable, [&](unsigned ready) {
      if (ready & kHangUp) pump.unwatch(console.inputFd());  // a dead terminal never spins
      console.collectInput();
      syncInputTimer();
      sendKeys();
    });
  }
  pump.setFlush([&] { console.render(screen); });
  pump.setWakeHook([&] {
    if (const int sig = takeTerminationSignal()) {
      if (!ending) ending = Ending{128 + sig, "", false};
    }
    if (takeResize()) console.resize(screen);
  });
  while (!ending) pump.wait();
  pump.unwatch(fd);
  pump.unwatch(console.inputFd());
  inputTimer.set(std::nullopt);
  return *ending;
}

}  // namespace pelta::attach
