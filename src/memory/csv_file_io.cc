/*
 * Reads a text file into a string, replaces or creates one through a temporary file, and builds
 * dated file names. A write goes to a temporary name in the target's own directory and takes the
 * real name only after its bytes are synced. Failed system calls that matter to the result become
 * a FatalError carrying the errno text, so errno is captured before any cleanup call can change
 * it. The name functions touch no disk themselves: freeBackupName() asks its caller's `exists`.
 */
#include "memory/csv_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/errors.h"

namespace pelta {
namespace {

std::string reasonOf(int error) {
  return std::strerror(error);
}

[[noreturn]] void cannotWrite(const std::string& path, int error) {
  throw FatalError("cannot write " + path + ": " + reasonOf(error));
}

// "dir/m.csv" gives "dir", "m.csv" gives "." and "/m.csv" gives "/", so the result can be opened
// as a directory in each case.
std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

/// Writes all of `text` to `fd`; false with errno set when it cannot.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // write() may take fewer bytes than offered: if it takes 4 of 10, the next turn offers the
    // remaining 6. A call interrupted by a signal is repeated.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
// gives 0644.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string stamp(const char* format, const std::tm& at) {
  // The longest stamp used here, ".backup-20261220-143005.csv", is 27 characters and fits with its
  // terminator. A result that did not fit would make strftime return 0 and the string empty.
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, format, &at);
  return std::string(text, n);
}

}  // namespace

std::string readTextFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw FatalError("cannot open " + name + ": " + reasonOf(errno));
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first, because close() may overwrite errno.
      const int error = errno;  // a directory, an I/O error: the file cannot be read
      ::close(fd);
      throw FatalError("cannot read " + name + ": " + reasonOf(error));
    }
  }
  ::close(fd);
  return text;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void writeFileAtomically(const std::string& path, std::string_view text, Existing existing) {
  // A path ending in '/' names a directory; without this check the temporary file would be made
  // inside it.
  if (path.empty() || path.back() == '/') cannotWrite(path, EISDIR);
  const std::string dir = directoryOf(path);
  // Beside the target because neither rename() nor link() can cross file systems.
  std::string temp = path + ".tmp-XXXXXX";
  // mkostemp() overwrites the X's in place, so it needs a writable, terminated buffer; the name it
  // chose is copied back into `temp`.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) cannotWrite(path, errno);
  temp = name.data();
  // Takes errno by value, before close() and unlink() can change it. It never returns, since
  // cannotWrite() throws.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    cannotWrite(path, error);
  };
  struct stat old {};
  // mkostemp() creates the file readable by its owner only, so the final mode has to be set
  // explicitly. Only a regular file being replaced passes its mode on.
  const mode_t mode =
      existing == Existing::kReplace && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)
          ? (old.st_mode & 07777)
          : newFileMode();
  // The sync comes before the new name is placed; otherwise a crash could leave the final name on
  // incomplete contents.
  if (::fchmod(fd, mode) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    cannotWrite(path, error);
  }
  // rename() swaps out an existing file in one step, while link() fails with EEXIST if the name is
  // taken.
  const int placed = existing == Existing::kReplace ? ::rename(temp.c_str(), path.c_str())
                                                    : ::link(temp.c_str(), path.c_str());
  const int error = errno;
  // After a successful link the file has two names, so the temporary one goes; after a successful
  // rename it is already gone.
  if (placed != 0 || existing == Existing::kKeep) ::unlink(temp.c_str());
  if (placed != 0) cannotWrite(path, error);
  // The new name is on disk once its directory is.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure here is not reported, as the file is already in place under its name.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

std::string backupFileName(const std::string& file, const std::tm& at) {
  std::string base = file;
  constexpr std::string_view kCsv = ".csv";
  const std::size_t slash = base.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The length must exceed the ending within the last path component, so ".csv" alone stays whole.
  // For "dir.csv/x", nameStart is 8 and the size 9, so nothing is cut.
  if (base.size() > nameStart + kCsv.size()) {
    std::string ending = base.substr(base.size() - kCsv.size());
    for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ending == kCsv) base.resize(base.size() - kCsv.size());
  }
  return base + stamp(".backup-%Y%m%d-%H%M%S.csv", at);
}

std::string freeBackupName(const std::string& file, const std::tm& at,
                           const std::function<bool(const std::string&)>& exists) {
  const std::string first = backupFileName(file, at);
  std::string name = first;
  for (int n = 2; exists(name); ++n) {
    // Built from `first` each time, with its 4-character ".csv" removed, so the numbers do not
    // pile up as "-2-3".
    name = first.substr(0, first.size() - 4) + "-" + std::to_string(n) + ".csv";
  }
  return name;
}

std::string defaultMemoryFileName(const std::tm& day) {
  return stamp("memories-%Y%m%d.csv", day);
}

}  // namespace pelta
