// The local socket of the radio's owner: where it lives, who may use it, and how an owner takes
// the place of one that died.
//
// Principles of operation
// - A user's owner listens in $XDG_RUNTIME_DIR/pelta/ (/tmp/pelta-UID/ without one), a folder
//   made with mode 0700; the system service in the folder systemd made for it
//   ($RUNTIME_DIRECTORY, /run/pelta/), given the group of the radio's port and mode 0750.
//   A folder that is not a directory, not its user's, or open to others (to anyone but the
//   group, for the service's) is refused, by the owner and by those who attach.
// - The socket is named after the COM value, escaped into one safe file name, so that every
//   pelta on one radio finds the same socket.
// - A socket whose connect is refused was left by an owner that died: the next owner takes a
//   lock file beside it, tries once more (another may have taken its place meanwhile), and
//   only then removes it and listens.
// - The owner checks each peer's credentials: its own user, root, or (for the service's folder)
//   a member of the group that may open the port.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pelta::attach {

/// One folder an owner's socket may be in.
struct SocketFolder {
  std::string path;
  /// The system service's: open to the group of the port, as well as to its user.
  bool shared = false;
};

/// Where this process, as an owner, listens: the service's folder when systemd made one for
/// it, else the user's.
SocketFolder ownerFolder();
/// Where an owner is looked for, in order: the user's folder, then the system service's.
std::vector<SocketFolder> attachFolders();

/// The socket's file name for a COM value: letters, digits, '.', '-' and '_' stand for
/// themselves, every other byte is %XX.
std::string socketName(const std::string& portText);

/// Why a folder cannot be used ("" when it can): not a directory, not the user's, or open to
/// others. `create` makes a missing user's folder (mode 0700) first.
std::string folderProblem(const SocketFolder& folder, bool create);

/// The owner's listening socket in `folder` for the port, or why there is none. For the shared
/// folder the folder and the socket are given `group` (the port's) when it is known.
struct Listening {
  int fd = -1;
  std::string path;
  std::string problem;  ///< set when fd < 0
};
Listening listenForFaces(const SocketFolder& folder, const std::string& portText,
                         std::optional<gid_t> group);

/// Connects to the owner of the port in the first folder that has one; -1 when none answers
/// (no socket, a stale one, a folder refused). The descriptor is blocking and close-on-exec.
struct Connection {
  int fd = -1;
  std::string path;
};
Connection connectToOwner(const std::string& portText);

/// Whether the peer on `fd` may attach: the same user, root, or for a shared folder a member of
/// `group`.
bool peerMayAttach(int fd, bool shared, std::optional<gid_t> group);

/// Sends all of `bytes` on the blocking socket `fd`; false when the peer is gone.
bool sendAll(int fd, const std::string& bytes);

/// The peer's process id on `fd` (0 when it cannot be known).
int peerPid(int fd);
/// The peer's user on `fd`, when it can be known.
std::optional<uid_t> peerUid(int fd);

/// Sends the terminal message for `group` on the blocking socket `fd`, with `terminal` passed
/// along (SCM_RIGHTS); false when not all of it went.
bool sendTerminal(int fd, int terminal, pid_t group);
/// Reads what the socket `fd` holds into `buf` as recv(MSG_DONTWAIT) does, and the descriptors
/// passed with it into `passed` (close-on-exec; a truncated set is closed and reads as -1).
ssize_t receiveWithDescriptors(int fd, char* buf, std::size_t size, std::vector<int>& passed);

/// The group of the port's device file, when COM names one.
std::optional<gid_t> portGroup(const std::string& devicePath);

}  // namespace pelta::attach
