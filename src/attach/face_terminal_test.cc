/*
 * Checks the parsing of stat lines, the taking of a lent terminal and the passing of its
 * descriptor over a socket. The parsing cases run on fixed text, while the others use a real child
 * process on a pty of its own, whose slave is opened again as the lent descriptor. The child
 * reports through a pipe once it has its terminal, so a case starts from a settled state. Stops,
 * continues and kills are waited for before the face is asked about, because a signal sent is not
 * yet a state changed.
 */
#include "attach/face_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "attach/face_wire.h"
#include "attach/owner_socket.h"

namespace pelta::attach {
namespace {

// After the name in parentheses come the state, the parent, the group, the session, the terminal
// and its foreground group. In the first line, S 4300 4321 4300 34818 4321 therefore gives group
// 4321, terminal 34818 and foreground 4321, and the parent and session are passed over.
TEST(FaceTerminal, AStatLineGivesItsStateGroupTerminalAndForegroundGroup) {
  const struct {
    const char* name;
    std::string line;
    std::optional<ProcessTerminal> want;
  } cases[] = {
      {"a running pelta", "4321 (pelta) S 4300 4321 4300 34818 4321 4194560 236 0 0 0",
       ProcessTerminal{'S', 4321, 34818, 4321}},
      {"stopped, behind the shell", "4321 (pelta) T 4300 4321 4300 34818 4300 1 2 3",
       ProcessTerminal{'T', 4321, 34818, 4300}},
      {"no terminal", "77 (sshd) S 1 77 77 0 -1 4194560", ProcessTerminal{'S', 77, 0, -1}},
      // A command name is the process's own to choose: it may look like fields.
      {"a name with a parenthesis and fields in it", "9 (x) R 1 1 1 1 1) S 1 9 1 34818 9 0",
       ProcessTerminal{'S', 9, 34818, 9}},
      {"no name", "9 S 1 9 1 34818 9", std::nullopt},
      {"cut short", "9 (pelta) S 1 9 1 34818", std::nullopt},
      {"a field that is no number", "9 (pelta) S 1 9 1 tty 9", std::nullopt},
      {"a state of two letters", "9 (pelta) SS 1 9 1 34818 9", std::nullopt},
      {"a state that is no letter", std::string("9 (pelta)\0 1 9 1 34818 9", 24), std::nullopt},
      {"a state that is a digit", "9 (pelta) 5 1 9 1 34818 9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ProcessTerminal> got = parseProcessStat(c.line);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // Both are empty here, since the line above found them alike, and there are no fields to
    // compare.
    if (!got) continue;
    EXPECT_EQ(got->state, c.want->state);
    EXPECT_EQ(got->group, c.want->group);
    EXPECT_EQ(got->tty, c.want->tty);
    EXPECT_EQ(got->foreground, c.want->foreground);
  }
  // The terminal's number, as the kernel writes it: /dev/pts/2 (136, 2), /dev/ttyS1 (4, 65),
  // and a minor over 255.
  EXPECT_TRUE(sameDevice(34818, makedev(136, 2)));
  // The major number sits above the low eight bits: 4 * 256 + 65 = 1089, as 136 * 256 + 2 = 34818.
  EXPECT_TRUE(sameDevice(1089, makedev(4, 65)));
  // Minor 0x12c does not fit in eight bits: its low byte 0x2c stays at the bottom and the
  // remaining 0x1 goes to bit 20, above the major number.
  EXPECT_TRUE(sameDevice((136 << 8) | 0x2c | (0x1 << 20), makedev(136, 0x12c)));
  EXPECT_FALSE(sameDevice(34818, makedev(136, 3)));
  // A terminal number of 0 means that the process has none, so it must match no device, not even
  // device 0, 0.
  EXPECT_FALSE(sameDevice(0, makedev(0, 0)));
}

TEST(FaceTerminal, AGroupIsANumberAboveNought) {
  EXPECT_EQ(terminalGroup("4321"), 4321);
  // The whole body must be the number: a leading space or trailing letter refuses it, and so does
  // a value too large for an int.
  for (const char* body : {"", "0", "-5", "12x", " 12", "99999999999"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(terminalGroup(body));
  }
}

/// A pty whose slave is the controlling terminal of a child in a session of its own, which
/// waits until it is killed (`outlivesHangUp`: it ignores SIGHUP, so a hang-up leaves it running).
struct FaceProcess {
  explicit FaceProcess(bool outlivesHangUp = false) {
    // O_NOCTTY keeps the test's own process from gaining this pty as its controlling terminal.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::ptsname(master);
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid = ::fork();
    if (pid == 0) {
      ::close(master);  // the terminal's other end is the test's alone
      ::setsid();
      // Set before the child reports ready, so that no hang-up the test causes can come ahead of
      // it.
      if (outlivesHangUp) ::signal(SIGHUP, SIG_IGN);
      // The child leads its session and its group after setsid, so its group number equals its
      // pid; the tests rely on that when they pass face.pid for both.
      const int fd = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
      ::ioctl(fd, TIOCSCTTY, 0);
      (void)!::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c;
    // Blocks until the child has asked for its terminal; without this a test could look at a
    // process that has none yet.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
  }
  ~FaceProcess() {
    // A pid of -1 must not reach kill, where it means every process that may be signalled.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(master);
  }
  /// The slave opened anew, as a face lends it.
  int lent(int flags = O_RDONLY) const {
    return ::open(slave.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  int master = -1;
  std::string slave;
  pid_t pid = -1;
};

TEST(FaceTerminal, OnlyTheFacesOwnTerminalForReadingIsTaken) {
  FaceProcess face;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[1]);
  FaceProcess other;  // a terminal, but another process's
  const struct {
    const char* name;
    int fd;
    // The cases differ from an acceptable offer in one respect each, so a refusal points to the
    // check it is meant for.
    pid_t pid, group;
  } refused[] = {
      {"not a terminal", pipeFds[0], face.pid, face.pid},
      {"open for writing too", face.lent(O_RDWR), face.pid, face.pid},
      {"another group than the face's", face.lent(), face.pid, face.pid + 1},
      {"another process's terminal", other.lent(), face.pid, face.pid},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // A failed open would give -1, which would be refused as well and would pass the check for a
    // closed descriptor without testing anything.
    ASSERT_GE(c.fd, 0);
    std::string why;
    EXPECT_EQ(FaceTerminal::take(c.fd, c.pid, c.group, why), nullptr);
    EXPECT_NE(why, "");
    EXPECT_EQ(::fcntl(c.fd, F_GETFD), -1) << "a refused descriptor was kept";
  }
}

TEST(FaceTerminal, ItIsTheOwnersToReadOnlyWhileTheFaceRuns) {
  // (Its foreground group given to another, as a shell takes it back, is in the e2e tests.)
  FaceProcess face;
  std::string why;
  std::unique_ptr<FaceTerminal> t = FaceTerminal::take(face.lent(), face.pid, face.pid, why);
  ASSERT_NE(t, nullptr) << why;
  EXPECT_EQ(t->face(), FaceTerminal::Face::kForeground);
  // Stopped, and running again.
  ASSERT_EQ(::kill(face.pid, SIGSTOP), 0);
  // WUNTRACED makes waitpid return when the child has stopped, and the child is not reaped by it.
  ASSERT_EQ(::waitpid(face.pid, nullptr, WUNTRACED), face.pid);
  EXPECT_EQ(t->face(), FaceTerminal::Face::kAside);
  ASSERT_EQ(::kill(face.pid, SIGCONT), 0);
  ASSERT_EQ(::waitpid(face.pid, nullptr, WCONTINUED), face.pid);
  EXPECT_EQ(t->face(), FaceTerminal::Face::kForeground);
  // Gone: a zombie, then reaped (its pid is free for another process).
  ASSERT_EQ(::kill(face.pid, SIGKILL), 0);
  siginfo_t info{};
  // WNOWAIT leaves the ended child unreaped, so its stat file can still be read and shows a
  // zombie; the plain waitpid further down then removes it.
  ASSERT_EQ(::waitid(P_PID, face.pid, &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(t->face(), FaceTerminal::Face::kGone);
  ::waitpid(face.pid, nullptr, 0);
  // The number may now belong to another process, and the destructor would otherwise kill that
  // one.
  face.pid = -1;
  EXPECT_EQ(t->face(), FaceTerminal::Face::kGone);
}

TEST(FaceTerminal, AFaceWhoseTerminalHungUpIsGoneThoughItRuns) {
  // Closing the master sends SIGHUP to the session's leader, which would end the child by default;
  // ignoring it separates a lost terminal from a lost process.
  FaceProcess face(true);
  std::string why;
  std::unique_ptr<FaceTerminal> t = FaceTerminal::take(face.lent(), face.pid, face.pid, why);
  ASSERT_NE(t, nullptr) << why;
  EXPECT_EQ(t->face(), FaceTerminal::Face::kForeground);
  ::close(std::exchange(face.master, -1));  // the terminal window closed
  EXPECT_EQ(::kill(face.pid, 0), 0) << "the face ended; the case needs it running";
  EXPECT_EQ(t->face(), FaceTerminal::Face::kGone);
}

TEST(FaceTerminal, ALentDescriptorTravelsWithItsMessage) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  FaceProcess face;
  const int lent = face.lent();
  // A key goes ahead of the terminal, so the descriptor belongs to the second message of the
  // stream and not to its first bytes.
  ASSERT_TRUE(sendAll(pair[0], frame(MessageType::kKey, "A")));
  ASSERT_TRUE(sendTerminal(pair[0], lent, 4321));
  // Read before the test closes its own copy; the descriptor in the socket keeps the terminal open
  // meanwhile.
  struct stat sent {};
  ASSERT_EQ(::fstat(lent, &sent), 0);
  ::close(lent);
  std::string bytes;
  std::vector<int> passed;
  // The key message takes 3 + 1 = 4 bytes and the terminal message 3 + 4 = 7. One receive may
  // return less than both, so the loop counts bytes and not calls.
  while (bytes.size() < 4 + 7) {
    char buf[64];
    const ssize_t n = receiveWithDescriptors(pair[1], buf, sizeof buf, passed);
    ASSERT_GT(n, 0);
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(bytes, frame(MessageType::kKey, "A") + frame(MessageType::kTerminal, "4321"));
  ASSERT_EQ(passed.size(), 1u);
  struct stat got {};
  ASSERT_EQ(::fstat(passed[0], &got), 0);
  // The received descriptor may have any number, so the device behind it is compared.
  EXPECT_EQ(got.st_rdev, sent.st_rdev);
  // Close-on-exec belongs to a descriptor and does not travel with it; the receiving call has to
  // set it anew.
  EXPECT_EQ(::fcntl(passed[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ::close(passed[0]);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace pelta::attach
