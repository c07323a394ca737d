/*
 * Starts the simulator as a child process and talks to it over a pty, with poll() doing the
 * waiting. SimProcess reads the child's stdout through a pipe, and a path printed there can be
 * given to Port or askOnce. The read loops fix a deadline on entry and pass poll() what is left of
 * it, so data trickling in doesn't extend the wait.
 */
#include "radiosim/sim_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace radiosim::testing {
namespace {

// Clamped at 0 because poll() takes a negative timeout as "wait forever". With 0 it still reports
// data that is already there.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Returns -1 if the pipe or the fork fails. After a failed fork `outFd` still holds the read end,
// which the caller has to close.
pid_t spawn(const std::vector<std::string>& argv, int& outFd) {
  int pipeFds[2];
  // Close-on-exec keeps both ends out of other programs the test starts; dup2 below clears the
  // flag on the child's stdout copy.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  // Taken before the fork: in the child, getppid() would name another process if the parent had
  // already died.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    pelta::testing::dieWithParent(parent);
    dup2(pipeFds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  // With the parent's write end left open, the pipe would not report end of file after the child
  // exits.
  close(pipeFds[1]);
  outFd = pipeFds[0];
  return pid;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
  std::vector<std::string> argv{RADIOSIM_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, out_);
}

SimProcess::~SimProcess() {
  // A successful terminate() sets pid_ to -1, so a process already reaped is not signalled again.
  // SIGKILL can't be caught, hence the wait without a deadline.
  if (pid_ > 0 && terminate() < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

// One read may bring several lines: after "a\nb\n" the first call returns "a" and the next returns
// "b" from buffered_ without polling. An unfinished line stays buffered when the deadline passes.
std::optional<std::string> SimProcess::readLine(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, remainingMs(deadline)) <= 0) return std::nullopt;
    char buf[256];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

int SimProcess::terminate(milliseconds timeout) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const int status = pelta::testing::reapWithin(pid_, timeout).value_or(-1);
  // On a timeout pid_ is kept, so the destructor can still kill the child.
  if (status >= 0) pid_ = -1;
  return status;
}

Port::Port(const std::string& path) {
  // O_NOCTTY stops the pty from becoming the test's controlling terminal.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios t{};
  tcgetattr(fd_, &t);
  // Without raw mode the terminal would echo input back and hold replies until a newline, while
  // askOnce waits for ";".
  cfmakeraw(&t);
  cfsetispeed(&t, B4800);
  cfsetospeed(&t, B4800);
  tcsetattr(fd_, TCSANOW, &t);
}

Port::~Port() {
  if (fd_ >= 0) close(fd_);
}

void Port::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    // A full buffer or a signal leads to a retry from `done`; other errors end the write silently,
    // and the caller notices only by the missing reply.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    if (n > 0) done += static_cast<std::size_t>(n);
    if (n < 0) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 1000);
    }
  }
}

bool Port::readUntil(const std::string& want, std::string& bytes, milliseconds timeout,
                     std::vector<std::size_t>* readSizes) {
  const auto deadline = Clock::now() + timeout;
  // Searching all of `bytes`, including what the caller passed in, finds a match split across two
  // reads. Bytes behind the match from the same read stay in `bytes`.
  while (bytes.find(want) == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, remainingMs(deadline)) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    if (readSizes) readSizes->push_back(static_cast<std::size_t>(n));
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool Port::readCount(std::size_t count, std::string& bytes, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // `count` is a total: with 3 bytes already present and a count of 5, two more are enough.
  while (bytes.size() < count) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, remainingMs(deadline)) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

std::string Port::readFor(milliseconds window) {
  std::string bytes;
  // The text sought is one not expected in the input, so reading goes on until the window closes
  // or the other side hangs up.
  readUntil(std::string(1, '\xfe') + "never", bytes, window);
  return bytes;
}

bool Port::waitHangup(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, remainingMs(deadline)) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    // Pending input is read and dropped; left unread, it would make poll() return at once each
    // time round.
    char buf[256];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno == EIO)) return true;
  }
}

std::string askOnce(const std::string& path, const std::string& command, milliseconds timeout) {
  Port port(path);
  std::string got;
  port.write(command);
  port.readUntil(";", got, timeout);
  return got;
}

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t begin = 0;
  // For "/usr/bin:/bin" `begin` is 0, then 9, then 14, which is past the length of 13 and ends the
  // loop.
  while (begin <= dirs.size()) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

std::string tempPath(const std::string& name) {
  static std::string dir;
  if (dir.empty()) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. The directory
    // is made once per process; asking for the same name again gives the same path with the old
    // file removed.
    char templ[] = "/tmp/radiosim-test-XXXXXX";
    dir = mkdtemp(templ);
  }
  const std::string path = dir + "/" + name;
  unlink(path.c_str());
  return path;
}

}  // namespace radiosim::testing
