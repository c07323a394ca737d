/*
 * Sets up and finds the local socket between an owner and its faces, decides who may use it, and
 * carries bytes and descriptors across. An owner picks its folder with ownerFolder and binds in it
 * through listenForFaces; a face tries the folders of attachFolders in connectToOwner. Both build
 * the path with socketName and judge the folder with folderProblem, so the same port text leads
 * them to the same place. Access rests on file permissions and on the peer's identity as the
 * kernel reports it, not on anything the peer says.
 */
#include "attach/owner_socket.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "attach/face_wire.h"

namespace pelta::attach {

namespace {

constexpr const char* kSystemFolder = "/run/pelta";

std::string userFolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute path is used; with none, user 1000 gets /tmp/pelta-1000. Others can create
  // names in /tmp too, which is why folderProblem checks who owns the folder.
  if (runtime && *runtime == '/') return std::string(runtime) + "/pelta";
  return "/tmp/pelta-" + std::to_string(::getuid());
}

bool fits(const std::string& path) {
  // Strictly less, to leave room for the closing zero byte: with the 108 bytes Linux gives
  // sun_path, 107 characters are the longest path.
  return path.size() < sizeof(sockaddr_un{}.sun_path);
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The caller must have asked fits first, as nothing here bounds the copy; the zeroed struct
  // supplies the end of the string.
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

/// Connects to `path`; the descriptor, or -1 with errno set.
int connectTo(const std::string& path) {
  if (!fits(path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un a = addressOf(path);
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    if (errno != EINTR) break;
  }
  // close may overwrite errno, and listenForFaces decides by it whether a socket file is dead.
  const int e = errno;
  ::close(fd);
  errno = e;
  return -1;
}

}  // namespace

SocketFolder ownerFolder() {
  // systemd's RuntimeDirectory= names the folder it made for the service.
  const char* service = std::getenv("RUNTIME_DIRECTORY");
  if (service && *service == '/') return {service, true};
  return {userFolderPath(), false};
}

std::vector<SocketFolder> attachFolders() {
  std::vector<SocketFolder> v{{userFolderPath(), false}};
  // With XDG_RUNTIME_DIR set to /run both paths are the same, and the folder is not tried twice.
  if (v.front().path != kSystemFolder) v.push_back({kSystemFolder, true});
  return v;
}

// "/dev/ttyS1" becomes "com-%2Fdev%2FttyS1", a single file name. The percent sign is itself
// escaped, as %25, so two different port texts cannot end up with one name.
std::string socketName(const std::string& portText) {
  std::string name = "com-";
  for (unsigned char c : portText) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      name += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      name += hex;
    }
  }
  return name;
}

std::string folderProblem(const SocketFolder& folder, bool create) {
  // Only a private folder is made here; a shared one must exist already. A folder that exists is
  // no error, but it still has to pass the checks below.
  if (create && !folder.shared && ::mkdir(folder.path.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot make " + folder.path + ": " + std::strerror(errno);
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link put in the folder's place is refused as not a
  // directory.
  if (::lstat(folder.path.c_str(), &st) != 0) {
    return folder.path + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return folder.path + " is not a directory";
  if (st.st_uid != ::geteuid() && !(folder.shared && st.st_uid == 0)) {
    // The service's folder belongs to the service's user; those who attach reach it by group.
    if (!folder.shared || create) return folder.path + " is not this user's";
  }
  // A shared folder may let its group enter and read but not write, and gives others nothing: 0750
  // passes, 0770 and 0755 do not. A private one may have no bits for group or others.
  const mode_t open = folder.shared ? (S_IWGRP | S_IRWXO) : (S_IRWXG | S_IRWXO);
  if (st.st_mode & open) return folder.path + " has unsafe permissions";
  return "";
}

Listening listenForFaces(const SocketFolder& folder, const std::string& portText,
                         std::optional<gid_t> group) {
  Listening out;
  // The mode is opened to the group only after the group has been changed, so a failed chown does
  // not let a different group in. A uid of -1 leaves the owner as it is.
  if (folder.shared && group) {
    // The folder systemd made: its group becomes the port's, so that those who may open the
    // port may come in, and nobody else.
    if (::chown(folder.path.c_str(), static_cast<uid_t>(-1), *group) == 0) {
      ::chmod(folder.path.c_str(), 0750);
    }
  }
  if (std::string problem = folderProblem(folder, true); !problem.empty()) {
    out.problem = problem;
    return out;
  }
  out.path = folder.path + "/" + socketName(portText);
  if (!fits(out.path)) {
    out.problem = out.path + ": name too long for a socket";
    return out;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    out.problem = std::string("socket: ") + std::strerror(errno);
    return out;
  }
  const sockaddr_un a = addressOf(out.path);
  // The socket file gets its mode when bind creates it, so the mask must be set before: 0007
  // leaves it to user and group, 0077 to the user alone. The mask belongs to the whole process and
  // is put back afterwards.
  const mode_t mask = ::umask(folder.shared ? 0007 : 0077);
  int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  if (bound != 0 && errno == EADDRINUSE) {
    // Left by an owner that died, or another owner's: a lock beside it, then once more.
    const std::string lockPath = out.path + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Of two owners that start together, only the holder of the lock goes on to test and replace
    // the old file; the other does not wait and reports the failure.
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      // A connection that succeeds proves a living owner, and the name stays taken. Only a refused
      // one, where nobody listens, allows the file to be removed and the bind repeated.
      const int other = connectTo(out.path);
      if (other >= 0) {
        ::close(other);
        errno = EADDRINUSE;
      } else if (errno == ECONNREFUSED) {
        ::unlink(out.path.c_str());
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
      }
    }
    // Closing the lock file also releases the lock; errno is kept across it for the message below.
    const int e = errno;
    if (lock >= 0) ::close(lock);
    errno = e;
  }
  ::umask(mask);
  if (bound != 0 || ::listen(fd, 16) != 0) {
    out.problem = out.path + ": " + std::strerror(errno);
    ::close(fd);
    return out;
  }
  // Those of the port's group may connect (the folder is theirs to enter already).
  if (folder.shared && group) (void)!::chown(out.path.c_str(), static_cast<uid_t>(-1), *group);
  // Handed out only once the socket listens; each earlier return fills in problem instead.
  out.fd = fd;
  return out;
}

Connection connectToOwner(const std::string& portText) {
  for (const SocketFolder& folder : attachFolders()) {
    // A folder that is missing or fails the checks is passed over without a message, and the next
    // is tried.
    if (!folderProblem(folder, false).empty()) continue;
    const std::string path = folder.path + "/" + socketName(portText);
    const int fd = connectTo(path);
    if (fd >= 0) return {fd, path};
  }
  return {};
}

bool peerMayAttach(int fd, bool shared, std::optional<gid_t> group) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel recorded these credentials when the connection was made, so the peer cannot choose
  // them.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid == ::geteuid() || cred.uid == 0) return true;
  // Beyond the owner's own user and root, a peer gets in only by the port's group, and only at a
  // shared socket.
  if (!shared || !group) return false;
  if (cred.gid == *group) return true;
  // A member of the port's group by its supplementary groups.
  const passwd* pw = ::getpwuid(cred.uid);
  if (!pw) return false;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
    // When 64 places are too few, the call fails and leaves the needed number in n, so a second
    // try with that size is enough unless the groups change in between.
    groups.resize(static_cast<std::size_t>(n));
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) return false;
  }
  // The unused places hold 0, which is the group number of root, and must be cut off before the
  // comparison.
  groups.resize(static_cast<std::size_t>(n));
  for (gid_t g : groups) {
    if (g == *group) return true;
  }
  return false;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could end
    // the process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      // Part of the bytes may have gone already, so after a failure the peer may hold half a
      // message. A full socket that does not block ends here too.
      return false;
    }
  }
  return true;
}

int peerPid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A failure gives 0, which is no process's pid here.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
  return static_cast<int>(cred.pid);
}

std::optional<uid_t> peerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A failure needs a value of its own, because uid 0 is root.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

bool sendTerminal(int fd, int terminal, pid_t group) {
  const std::string bytes = frame(MessageType::kTerminal, std::to_string(group));
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  // Aligned for the header that is laid over it; CMSG_SPACE counts the padding, while cmsg_len
  // below takes CMSG_LEN, which leaves the trailing padding out.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &terminal, sizeof(int));
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor goes with the first byte; the rest, if the socket took less, follows.
    return n > 0 && sendAll(fd, bytes.substr(static_cast<std::size_t>(n)));
  }
}

// Descriptors are appended to passed and belong to the caller, who must close them. The result is
// that of recvmsg: 0 when the peer has closed, -1 with errno when nothing is waiting, as the call
// does not block.
ssize_t receiveWithDescriptors(int fd, char* buf, std::size_t size, std::vector<int>& passed) {
  iovec iov{buf, size};
  // Room for four descriptors in one receive.
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The length of the entry without its header, divided by the size of an int, is the number of
    // descriptors in it.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int passedFd;
      std::memcpy(&passedFd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      passed.push_back(passedFd);
    }
  }
  // More than the room for them: the kernel closed the rest; the sender is not to be trusted.
  if (msg.msg_flags & MSG_CTRUNC) passed.push_back(-1);
  return n;
}

std::optional<gid_t> portGroup(const std::string& devicePath) {
  struct stat st {};
  // stat follows links, so a link to a device gives the group of the device itself. A port text
  // that is not an absolute path has no group.
  if (devicePath.empty() || devicePath[0] != '/' || ::stat(devicePath.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return st.st_gid;
}

}  // namespace pelta::attach
