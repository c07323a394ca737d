// Processes a test starts end with the test, however the test ends: every child takes a
// parent-death signal between fork and exec, so that a test program that crashes, is killed at
// its time limit or fails in a destructor leaves nothing running; and a test program can list the
// processes it still has, to find one that a test forgot.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelta::testing {

/// For the child, between fork and exec: SIGKILL reaches it when `parent` (the test program,
/// whose pid the parent took before fork) ends. If the parent is already gone, the child ends at
/// once. Async-signal-safe.
void dieWithParent(pid_t parent);

/// Makes this process the reaper of its descendants' orphans: a grandchild whose own parent died
/// becomes this process's child, so that childrenLeft() sees it.
void adoptOrphans();

/// A process whose parent is this one.
struct ChildLeft {
  pid_t pid = -1;
  std::string name;    ///< its command line, or its short name when it has none
  bool ended = false;  ///< a zombie: ended, not yet reaped
};

/// The processes whose parent is this process, read from /proc.
std::vector<ChildLeft> childrenLeft();

/// Kills every process childrenLeft() names (SIGKILL) and reaps it; what they were.
std::vector<ChildLeft> endChildrenLeft();

/// Waits until the child `pid` ends (on a pidfd, not by looking again and again) and reaps it;
/// its exit status (128 + signal), or nothing when it still runs at the deadline.
std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds deadline);

/// Where a program's standard error goes.
enum class ErrorOutput { kDiscarded, kWithOutput };

struct ProgramRun {
  int status = -1;  ///< its exit status (128 + signal); -1 when it did not end by the deadline
  std::string out;
};

/// Runs `argv` (argv[0] looked up on PATH; no shell) with standard input on /dev/null and its
/// output captured, ended with SIGKILL at the deadline.
ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                      ErrorOutput errors = ErrorOutput::kDiscarded);

}  // namespace pelta::testing
