/*
 * Exercises the process helpers against real forked children: parent-death signals, listing and
 * killing leftovers, and captured runs. The tests share the process's child list and its subreaper
 * setting, so each one reaps what it forks. Where timing matters, a pipe or a non-reaping wait
 * puts the processes in a known state before the assertion, rather than a sleep.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace pelta::testing {
namespace {

using std::chrono::milliseconds;
// An upper bound for waits that normally finish at once; it is spent only when something hangs.
constexpr milliseconds kDeadline(10000);

/// Waits until the child `pid` has ended without reaping it.
void waitEndedNotReaped(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so it can still be listed and reaped afterwards.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

// The pointer aims into the list, so the list must outlive it; null means the pid is absent.
const ChildLeft* find(const std::vector<ChildLeft>& list, pid_t pid) {
  const auto at =
      std::find_if(list.begin(), list.end(), [&](const ChildLeft& c) { return c.pid == pid; });
  return at == list.end() ? nullptr : &*at;
}

TEST(ChildProcessTest, AGrandchildEndsWithTheParentThatStartedIt) {
  adoptOrphans();  // the grandchild comes to this process when its parent dies
  int word[2], relay[2];
  ASSERT_EQ(::pipe(word), 0);
  ASSERT_EQ(::pipe(relay), 0);
  const pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    ::close(relay[0]);
    // Taken before the second fork, because the grandchild compares it with getppid() to detect
    // that its parent has already gone.
    const pid_t self = ::getpid();
    if (::fork() == 0) {
      dieWithParent(self);
      ::close(relay[1]);
      ::dup2(word[1], 1);
      // Gives its pid once the signal is set, then would run for ten minutes.
      ::execl("/bin/sh", "sh", "-c", "echo $$; exec sleep 600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The middle process passes the grandchild's word on and dies.
    ::close(word[1]);
    char buf[32];
    // Blocks until the grandchild has echoed its pid, which happens after dieWithParent(). The
    // middle process therefore cannot die before the signal is armed. The pid stays right because
    // exec replaces the shell with sleep in the same process, and the death signal setting
    // survives exec.
    const ssize_t n = ::read(word[0], buf, sizeof buf);
    (void)!::write(relay[1], buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    ::_exit(0);
  }
  ::close(word[0]);
  ::close(word[1]);
  ::close(relay[1]);
  std::string line;
  char buf[32];
  // Reads to end of file, which comes when the middle process exits: the grandchild and this
  // process have closed their copies of the write end.
  for (ssize_t n; (n = ::read(relay[0], buf, sizeof buf)) > 0;)
    line.append(buf, static_cast<std::size_t>(n));
  ::close(relay[0]);
  // Reaping the middle process first ensures the grandchild has been handed to this process, so
  // the next reapWithin() can wait for it.
  ASSERT_EQ(reapWithin(middle, kDeadline), 0);
  ASSERT_FALSE(line.empty());
  const pid_t grandchild = static_cast<pid_t>(std::stol(line));
  // An empty result means the grandchild still runs after the deadline; it is then killed here so
  // that the failure leaves nothing behind.
  const std::optional<int> code = reapWithin(grandchild, kDeadline);
  if (!code) {
    ::kill(grandchild, SIGKILL);
    ::waitpid(grandchild, nullptr, 0);
  }
  EXPECT_EQ(code, 128 + SIGKILL) << "the grandchild outlived the process that started it";
}

TEST(ChildProcessTest, AChildWhoseParentIsAlreadyGoneEndsAtOnce) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The mismatch makes dieWithParent() exit with 126; reaching the next line would give 0 and
    // fail the test.
    dieWithParent(::getppid() + 1);  // not its parent: as if the parent had died before
    ::_exit(0);
  }
  EXPECT_EQ(reapWithin(child, kDeadline), 126);
}

TEST(ChildProcessTest, ChildrenLeftNamesRunningAndUnreapedChildrenAndEndsThem) {
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  // Without this wait the child might still be running when /proc is read, and its ended flag
  // would be false.
  waitEndedNotReaped(ended);

  const std::vector<ChildLeft> left = childrenLeft();
  const ChildLeft* r = find(left, running);
  const ChildLeft* e = find(left, ended);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(r->ended);
  EXPECT_TRUE(e->ended);

  const std::vector<ChildLeft> endedNow = endChildrenLeft();
  EXPECT_NE(find(endedNow, running), nullptr);
  EXPECT_NE(find(endedNow, ended), nullptr);
  EXPECT_EQ(find(childrenLeft(), running), nullptr);
  EXPECT_EQ(find(childrenLeft(), ended), nullptr);
  errno = 0;
  // ECHILD shows the pid is no longer a child at all; a killed but unreaped one would return its
  // pid here.
  EXPECT_EQ(::waitpid(running, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the running child was not reaped";
}

TEST(ChildProcessTest, RunProgramCapturesOutputAndStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    ErrorOutput errors;
    int status;
    std::string out;
  };
  // Writes to both streams and exits with a nonzero status, so one command checks the routing of
  // standard error and the status together.
  const std::string both = "echo out; echo err >&2; exit 3";
  const Case cases[] = {
      {"standard error discarded", {"sh", "-c", both}, ErrorOutput::kDiscarded, 3, "out\n"},
      {"standard error with the output",
       {"sh", "-c", both},
       ErrorOutput::kWithOutput,
       3,
       "out\nerr\n"},
      {"standard input is empty, not the test's", {"cat"}, ErrorOutput::kDiscarded, 0, ""},
      {"a signal's end", {"sh", "-c", "kill -TERM $$"}, ErrorOutput::kDiscarded, 128 + SIGTERM, ""},
      {"a program that is not there", {"/nonexistent/program"}, ErrorOutput::kDiscarded, 127, ""},
  };
  // Covers the distinct ways to end: a plain exit, cat meeting end of file on /dev/null, SIGTERM
  // as 128 + 15 = 143, and 127 from the child when execvp fails.
  for (const Case& c : cases) {
    const ProgramRun run = runProgram(c.argv, kDeadline, c.errors);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
  }
}

TEST(ChildProcessTest, RunProgramEndsAProgramAtTheDeadline) {
  // The program writes nothing, so the poll in runProgram() runs out after 100 ms and the kill
  // path is taken.
  const ProgramRun run = runProgram({"sleep", "600"}, milliseconds(100));
  EXPECT_EQ(run.status, -1);
  // The killed program must be reaped as well, since a zombie would be listed here too.
  for (const ChildLeft& c : childrenLeft()) ADD_FAILURE() << "still there: " << c.name;
}

}  // namespace
}  // namespace pelta::testing
