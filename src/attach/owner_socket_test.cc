/*
 * Exercises socket naming, folder checks and the takeover of a dead owner's socket against the
 * real file system and real Unix sockets. The tests that need files work inside a Scratch declared
 * first, so its folder outlives what is built in it and is removed even when an ASSERT returns
 * early. Folder modes are set with chmod after mkdir, so the permission cases do not depend on the
 * umask of whoever runs them.
 */
#include "attach/owner_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace pelta::attach {
namespace {

/// A fresh folder under /tmp, removed with what it holds.
struct Scratch {
  Scratch() {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not
    // a string literal.
    char name[] = "/tmp/pelta-socket-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  std::string path;
};

/// A folder with exactly `mode`, whatever the umask.
void folder(const std::string& path, mode_t mode) {
  ::mkdir(path.c_str(), 0700);
  ::chmod(path.c_str(), mode);
}

TEST(OwnerSocket, TheNameHoldsOnlySafeCharacters) {
  EXPECT_EQ(socketName("/dev/ttyUSB0"), "com-%2Fdev%2FttyUSB0");
  EXPECT_EQ(socketName("radio.local:4000"), "com-radio.local%3A4000");
  EXPECT_EQ(socketName("2"), "com-2");
  // Dots stay as they are, but each slash becomes %2F, so "/../" turns into "%2F..%2F" and cannot
  // climb out of the folder.
  EXPECT_EQ(socketName("a b/../\n"), "com-a%20b%2F..%2F%0A");
}

TEST(OwnerSocket, AFolderThatIsNotTheUsersAloneIsRefused) {
  Scratch s;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool shared;
    const char* problem;  // "" for none
  };
  const Case cases[] = {
      {"made as it should be", [](const std::string&) {}, false, ""},
      {"open to the group", [](const std::string& p) { folder(p, 0750); }, false,
       "has unsafe permissions"},
      {"open to others", [](const std::string& p) { folder(p, 0701); }, false,
       "has unsafe permissions"},
      {"a file", [](const std::string& p) { std::ofstream(p) << "x"; }, false,
       "is not a directory"},
      {"a link to a good folder",
       [&](const std::string& p) {
         // The target would pass by itself, so a refusal can only come from the link: the check
         // must not follow it.
         folder(s.path + "/real", 0700);
         ::symlink((s.path + "/real").c_str(), p.c_str());
       },
       false, "is not a directory"},
      {"the service's, open to its group", [](const std::string& p) { folder(p, 0750); }, true, ""},
      {"the service's, open to others", [](const std::string& p) { folder(p, 0755); }, true,
       "has unsafe permissions"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh name per case keeps one case's file, link or mode from deciding the next.
    const std::string path = s.path + "/f" + std::to_string(n++);
    c.make(path);
    // Creation is asked for user folders only. The first case makes nothing and so relies on it;
    // the others find their path already there.
    const std::string problem = folderProblem({path, c.shared}, !c.shared);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
  // A user's folder is made 0700 whatever the umask.
  const mode_t old = ::umask(0);
  // With the umask at 0 nothing masks the mode asked for, so a folder made with looser bits would
  // show them in the stat below.
  const std::string made = s.path + "/made";
  EXPECT_EQ(folderProblem({made, false}, true), "");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(OwnerSocket, AStaleSocketIsReplacedAndALiveOneIsNot) {
  Scratch s;
  const SocketFolder folder{s.path + "/pelta", false};
  Listening first = listenForFaces(folder, "/dev/ttyUSB0", std::nullopt);
  ASSERT_GE(first.fd, 0) << first.problem;
  struct stat st {};
  ASSERT_EQ(::stat(first.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the user's alone";
  // A second owner of the same port finds the first alive: no socket for it.
  Listening second = listenForFaces(folder, "/dev/ttyUSB0", std::nullopt);
  EXPECT_LT(second.fd, 0);
  EXPECT_NE(second.problem.find("Address already in use"), std::string::npos) << second.problem;
  // The first dies without removing its socket: the next takes its place.
  ::close(first.fd);
  // Closing a bound Unix socket leaves its file behind, which is what a dead owner leaves too.
  // Without this check the third listen could succeed on an empty path and prove nothing about
  // replacement.
  ASSERT_EQ(::stat(first.path.c_str(), &st), 0) << "the stale socket is still there";
  Listening third = listenForFaces(folder, "/dev/ttyUSB0", std::nullopt);
  ASSERT_GE(third.fd, 0) << third.problem;
  // One thread can play both sides: connect completes once the connection is queued on the
  // listening socket, before accept is called.
  const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, third.path.data(), third.path.size());
  EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_TRUE(peerMayAttach(::accept(third.fd, nullptr, nullptr), false, std::nullopt));
  ::close(peer);
  ::close(third.fd);
}

}  // namespace
}  // namespace pelta::attach
