/*
 * Starts, watches and ends child processes through Linux facilities. Running a program forks a
 * child that ties its life to the parent, points its standard streams at /dev/null and a pipe, and
 * execs; the parent reads the pipe until end of file or the deadline, then reaps within whatever
 * time is left and kills on timeout. Leftover children are found by scanning /proc for entries
 * whose parent is this process. Adopting orphans matters to that scan, since a grandchild is
 * listed only once it has been reparented here.
 */
#include "support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pelta::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The extra millisecond makes up for the cast rounding down: with 0.4 ms left the result is 1, not
// 0, so a poll sleeps instead of spinning through the last fraction.
int remainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left) + 1;
}

// A shell's convention: exit 3 gives 3, death by SIGKILL (9) gives 137.
int exitCodeOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

/// The parent and state fields of /proc/<pid>/stat; false when the process is gone.
bool parentAndState(const std::string& pid, pid_t& parent, char& state) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The name in parentheses may hold blanks and parentheses: the fields start after the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  // For "12 (a) b) S 7 ..." the text after the last ')' is " S 7 ...", which yields state 'S' and
  // parent 7.
  std::istringstream fields(line.substr(close + 1));
  return static_cast<bool>(fields >> state >> parent);
}

std::string commandLineOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  // Arguments are separated by NUL bytes: "sleep\0600\0" loses its trailing NUL and becomes "sleep
  // 600".
  std::string text((std::istreambuf_iterator<char>(in)), {});
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text)
    if (c == '\0') c = ' ';
  if (!text.empty()) return text;
  // A zombie has an empty command line, so its short name stands in, in brackets as ps shows it.
  std::ifstream comm("/proc/" + pid + "/comm");
  std::getline(comm, text);
  return "[" + text + "]";
}

}  // namespace

void dieWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died between fork and prctl; the signal would then never come.
  if (::getppid() != parent) ::_exit(126);
}

void adoptOrphans() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::vector<ChildLeft> childrenLeft() {
  std::vector<ChildLeft> out;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    // Only all-digit entries are processes; the check also keeps std::stol below from throwing on
    // names such as "self".
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t parent = -1;
    char state = '?';
    if (!parentAndState(name, parent, state) || parent != self) continue;
    out.push_back({static_cast<pid_t>(std::stol(name)), commandLineOf(name), state == 'Z'});
  }
  ::closedir(proc);
  return out;
}

std::vector<ChildLeft> endChildrenLeft() {
  // The list is taken before any kill, so names and the ended flag describe the children as they
  // were found. SIGKILL does nothing to a zombie; the waitpid is what removes it.
  std::vector<ChildLeft> left = childrenLeft();
  for (const ChildLeft& c : left) {
    ::kill(c.pid, SIGKILL);
    while (::waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return left;
}

std::optional<int> reapWithin(pid_t pid, milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // A pidfd reads as ready when the process ends: the wait is for the end itself.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::optional<int> code;
  for (;;) {
    int st = 0;
    // Looking comes before the deadline check, so a child that has already ended is reaped even
    // with a deadline of zero.
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      code = exitCodeOf(st);
      break;
    }
    // Any failure but an interruption, such as ECHILD for a pid that is not a child, also gives an
    // empty result.
    if ((r < 0 && errno != EINTR) || Clock::now() >= end) break;
    pollfd p{pidfd, POLLIN, 0};
    // Without a pidfd (an old kernel) the poll is a bounded pause before looking again.
    ::poll(pidfd >= 0 ? &p : nullptr, pidfd >= 0 ? 1 : 0,
           pidfd >= 0 ? remainingMs(end) : std::min(10, remainingMs(end)));
  }
  if (pidfd >= 0) ::close(pidfd);
  return code;
}

ProgramRun runProgram(const std::vector<std::string>& argv, milliseconds deadline,
                      ErrorOutput errors) {
  ProgramRun run;
  int out[2];
  // Close-on-exec keeps the pipe's original descriptors out of the program; the dup2 copies on 1
  // and 2 lack the flag and survive. On failure the caller gets status -1 and no output.
  if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) return run;
  std::vector<char*> args;
  // The pointers refer to the caller's strings, and the array is built before fork so that the
  // child need not allocate.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  if (pid == 0) {
    dieWithParent(parent);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(errors == ErrorOutput::kWithOutput ? out[1] : null, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // One end time covers both reading and reaping, so the two together stay within the deadline.
  const auto end = Clock::now() + deadline;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, remainingMs(end)) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file comes once every copy of the write end is closed, which is why the parent closed
    // its own first.
    if (n <= 0) break;
    run.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (const std::optional<int> code = reapWithin(
          pid, std::chrono::duration_cast<milliseconds>(std::max(end - Clock::now(), {})))) {
    run.status = *code;
  } else {
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait needs no deadline. The status stays -1, and output
    // read so far is kept.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return run;
}

}  // namespace pelta::testing
