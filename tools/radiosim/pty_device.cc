/*
 * Creates a pty pair, prepares the slave's line settings and holds both descriptors until close(),
 * and manages a symlink that can name a path. open() first closes the old pair and then works on
 * locals, storing them in the members at the end, so a failed open leaves the object closed.
 */
#include "radiosim/pty_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace radiosim {

std::string PtyDevice::open() {
  close();
  const int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (m < 0) return std::string("posix_openpt: ") + std::strerror(errno);
  const char* name = (grantpt(m) == 0 && unlockpt(m) == 0) ? ptsname(m) : nullptr;
  if (!name) {
    // Built before the close, which may overwrite errno.
    const std::string err = std::string("pty slave: ") + std::strerror(errno);
    ::close(m);
    return err;
  }
  const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  if (s < 0 || tcgetattr(s, &t) != 0) {
    const std::string err = std::string("pty slave ") + name + ": " + std::strerror(errno);
    if (s >= 0) ::close(s);
    ::close(m);
    return err;
  }
  cfmakeraw(&t);
  t.c_cflag |= CSTOPB | CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B4800);
  cfsetospeed(&t, B4800);
  tcsetattr(s, TCSANOW, &t);
  master_ = m;
  slave_ = s;
  path_ = name;
  return {};
}

void PtyDevice::close() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
  path_.clear();
}

std::string pointLink(const std::string& link, const std::string& target) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    return link + " exists and is not a symlink";
  // symlink() fails on a name already taken, so the new link is made beside the old one and
  // renamed over it, leaving no moment without a link.
  const std::string temp = link + ".radiosim-new";
  ::unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
    const std::string err = "symlink " + link + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return err;
  }
  return {};
}

void removeLink(const std::string& link) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
}

}  // namespace radiosim
