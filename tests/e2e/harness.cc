/*
 * Runs a program on a pseudo-terminal and a simulated radio beside it, and lets a test see both.
 * Each process object prepares everything it can before fork, redirects the child and then execs
 * it. From then on the pty master feeds one loop: pump() reads it, keeps the raw bytes, passes
 * them to libvterm and reaps the child, and the waiting calls are built on pump(). Screen queries
 * read libvterm's cells, so they show the state as of the last pump. Destructors end what still
 * runs, then look for sanitizer reports, and faults found there go to one process-wide problem
 * handler instead of being thrown.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/child_process.h"

namespace e2e {

// Gives libvterm's C callback the object's private state without widening the public interface.
struct PeltaProcessAccess {
  static int settermprop(PeltaProcess* p, int prop, int on) { return p->onSettermprop(prop, on); }
};

namespace {

using Clock = std::chrono::steady_clock;

/// Where pelta looks for the machine's settings, after the user's.
constexpr const char* kSystemPlace = "/etc/pelta";

// Call it directly after the failing system call, since the reason in the message is taken from
// errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The glyph of every code-page-437 byte; 0x00 shows as a blank.
constexpr std::uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Copes with partial writes by dropping what was taken and going on with the rest. The pty master
// is non-blocking once PeltaProcess is built, so a full input queue shows as EAGAIN; the poll then
// waits up to 100 ms for room before the next attempt instead of spinning.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;  // the other side is gone; the test sees that through the screen or the exit
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Follows the shell's convention: exit code 3 gives 3, an end by SIGTERM (15) gives 128 + 15 =
// 143. A program that itself exits with 143 looks the same.
int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// `user` is the address of a PeltaProcess's master_, not the descriptor's value, so the object
// must stay where it is while its terminal lives; its deleted copy operations see to that.
void outputToMaster(const char* s, size_t len, void* user) {
  // Answers the terminal gives to the program's queries go back as a real terminal's would.
  writeAll(*static_cast<int*>(user), std::string_view(s, len));
}

// VTermValue is a union, and its boolean member means something only for on/off properties. That
// is enough here because onSettermprop() uses the value for two such properties and ignores it for
// the others.
int screenSettermprop(VTermProp prop, VTermValue* value, void* user) {
  return PeltaProcessAccess::settermprop(static_cast<PeltaProcess*>(user), prop, value->boolean);
}

// The handler is a static inside the function, so it is constructed on first use and can be set
// even from another file's static initialiser.
std::function<void(const std::string&)>& problemHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

void problem(const std::string& what) {
  if (const auto& handler = problemHandler()) {
    handler(what);
    return;
  }
  static bool seen = false;
  std::fprintf(stderr, "e2e harness: %s\n", what.c_str());
  // The status can only be forced at the very end, so an exit handler calls _Exit(1), which
  // overrides what main returned. `seen` keeps it from being registered again for later problems.
  if (!seen) std::atexit([] { std::_Exit(1); });
  seen = true;
}

/// The environment's value of `var` with `option` added at the end (the last one counts).
std::string withOption(const char* var, const std::string& option) {
  const char* now = std::getenv(var);
  // With "a=1" already in the variable and option "log_path=/tmp/x/pelta" the result is
  // "a=1:log_path=/tmp/x/pelta"; an unset or empty variable gives the option alone, without a
  // leading colon.
  return (now && *now ? std::string(now) + ":" : std::string()) + option;
}

}  // namespace

// An empty function takes the handler away again, and problems go back to standard error.
void setProblemHandler(std::function<void(const std::string&)> handler) {
  problemHandler() = std::move(handler);
}

SanitizerLogs::SanitizerLogs(const std::string& name) {
  // mkdtemp writes the chosen name over the X's, so the template must be a writable array and not
  // a string literal.
  char tmpl[] = "/tmp/pelta-sanitizer-XXXXXX";
  if (!::mkdtemp(tmpl)) fail("mkdtemp");
  dir_ = tmpl;
  asan_ = withOption("ASAN_OPTIONS", "log_path=" + dir_ + "/" + name);
  ubsan_ = withOption("UBSAN_OPTIONS", "log_path=" + dir_ + "/" + name);
}

SanitizerLogs::~SanitizerLogs() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void SanitizerLogs::applyInChild() const {
  ::setenv("ASAN_OPTIONS", asan_.c_str(), 1);
  ::setenv("UBSAN_OPTIONS", ubsan_.c_str(), 1);
}

std::string SanitizerLogs::reports() const {
  std::string out;
  std::error_code ec;
  // A directory that cannot be opened gives no entries and so the empty text. A file that exists
  // but is empty still adds its heading, so callers that test for empty text count it as a report.
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out += "== " + entry.path().string() + "\n" + text.str();
  }
  return out;
}

// Picks the shortest form by range and puts six bits in each continuation byte. 0x2502 takes the
// three-byte branch: 0xE0|2, 0x80|0x14, 0x80|0x02, that is E2 94 82. The value is not checked, so
// it must be a real code point.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/pelta-e2e-XXXXXX";
  if (!::mkdtemp(tmpl)) fail("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Replaces a file of the same name. `name` is simply joined to the path, so a subfolder in it
// would have to exist already.
void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + name);
}

// config_ is built from home_.path(), which works because home_ is declared first in the class and
// members are initialised in that order.
OwnSettingsPlaces::OwnSettingsPlaces(std::string runtimeDir)
    : config_(home_.path() + "/.config"), runtime_(std::move(runtimeDir)) {
  // The run's own folder lies inside home_ and is removed with it, with access for the user alone.
  // A folder passed in belongs to the caller: it is neither created nor removed here.
  if (runtime_.empty()) {
    runtime_ = home_.path() + "/run";
    ::mkdir(runtime_.c_str(), 0700);
  }
}

void OwnSettingsPlaces::applyInChild() const {
  ::setenv("HOME", home_.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  // Without a folder there, there is nothing to hide; without the right to a namespace (not
  // root), the machine's file stays in sight.
  struct stat st {};
  // The order matters. A new mount namespace can still share mount events with the old one, so the
  // whole tree is made private first; otherwise the tmpfs could appear over the machine's real
  // folder. If either step fails, the tmpfs is not mounted at all.
  if (::stat(kSystemPlace, &st) == 0 && S_ISDIR(st.st_mode) && ::unshare(CLONE_NEWNS) == 0 &&
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
    ::mount("pelta-test", kSystemPlace, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
  }
}

int ansiIndexOf(int consoleColour) {
  // Console order is black, blue, green, cyan, red, magenta, brown, white; xterm's swaps blue
  // with red and cyan with brown/yellow.
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The low three bits choose the hue and bit 3 the bright half, which both numberings share.
  // Yellow, 14, is 8 + 6: kMap[6] is 3, plus 8 gives 11. Bits above these are dropped.
  return kMap[consoleColour & 7] + (consoleColour & 8);
}

int cp437Of(std::uint32_t cp) {
  // The table holds 0x0020 twice, for bytes 0x00 and 0x20. Without this line the search would stop
  // at the first and turn a blank into a NUL byte.
  if (cp == 0x20) return 0x20;
  for (int b = 0; b < 256; ++b)
    if (kCp437[b] == cp) return b;
  return -1;
}

// The window size and the line settings are dealt with before the fork, so the program meets the
// right size from its first moment and before_ cannot contain its changes. The emulator may be
// made after the fork, because early output waits in the pty until the first pump().
PeltaProcess::PeltaProcess(const TempDir& dir, const PeltaOptions& options)
    : settingsPlaces_(options.runtimeDir), rows_(options.rows), cols_(options.cols) {
  if (options.parameterFile) dir.write("PELTA.PRM", *options.parameterFile);

  // O_NOCTTY keeps the pty from becoming the test program's own controlling terminal, and
  // O_CLOEXEC keeps the master out of the programs that are started.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) fail("posix_openpt");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("grantpt/unlockpt");
  // Copied at once, since ptsname returns a buffer of its own that a later call overwrites.
  const std::string slave = ::ptsname(master_);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
  if (::tcgetattr(master_, &before_) != 0) fail("tcgetattr on the master");

  // Made before the fork: the child only execs.
  std::vector<std::string> words;
  if (options.program.empty()) {
    words = {"pelta"};
  } else {
    words = {"bash", options.program};
  }
  words.insert(words.end(), options.args.begin(), options.args.end());
  // These pointers lead into the strings of `words`, which must not be changed or resized between
  // here and the exec. execv needs the null pointer at the end.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string binary = options.program.empty() ? PELTA_BINARY : "/bin/bash";
  // Taken before the fork, because in the child getpid() would give the child's own number.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // The child: a session of its own with the pty as controlling terminal, nothing else open;
    // it ends with the test program, however that ends.
    pelta::testing::dieWithParent(parent);
    ::setsid();
    const int fd = ::open(slave.c_str(), O_RDWR);
    // Setup that fails in the child ends it with 126, and an exec that fails with 127. Both arrive
    // as ordinary exit statuses through waitExit(), so a test sees them there and not as an
    // exception.
    if (fd < 0) ::_exit(126);
    ::ioctl(fd, TIOCSCTTY, 0);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    // If the slave was opened as 0, 1 or 2 it is itself one of the standard streams and must stay
    // open.
    if (fd > 2) ::close(fd);
    // A blocked-signal mask and ignored signals both survive exec. Without this reset the program
    // would inherit whatever the test runner had set and might, for one, never receive the SIGTERM
    // that end() sends.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH}) std::signal(sig, SIG_DFL);
    // PELTA.PRM was written to this folder. The variables removed next could overrule what the
    // harness sets up: LINES and COLUMNS the pty's size, LC_ALL the LANG given here, and TERMINFO
    // the place where TERM is looked up.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    ::unsetenv("LC_ALL");
    ::unsetenv("TERMINFO");
    ::setenv("TERM", options.term.c_str(), 1);
    ::setenv("LANG", "C.UTF-8", 1);
    logs_.applyInChild();
    settingsPlaces_.applyInChild();
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }

  // Where the call fails this is -1, and pump() then waits out its slice and relies on reap()
  // alone to notice the end.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, outputToMaster, &master_);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer to this table and not a copy, so the table must outlive every
  // terminal. Callbacks left null are simply not called.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = screenSettermprop;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without it libvterm has no alternate buffer to switch to, and the program's full-screen mode
  // would go unseen.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

// end() comes first because it still pumps through the terminal, the master and the pidfd. logs_
// is a member and goes only after this body, so its reports can still be read.
PeltaProcess::~PeltaProcess() {
  end();
  if (vt_) vterm_free(vt_);
  if (master_ >= 0) ::close(master_);
  if (pidfd_ >= 0) ::close(pidfd_);
}

void PeltaProcess::end() {
  // Collects a process that has already ended, so that it is not sent a signal and judged by it.
  reap(false);
  if (!exitStatus_) {
    ::kill(pid_, SIGTERM);
    // Waiting through waitExit() also drains the pty, so a program that writes much while ending
    // does not hang on a full buffer.
    const int status = waitExit(Millis(10000));
    // Only an end by another signal counts here: 139 (128 + 11) is a problem, while 143 or an exit
    // code up to 128 is accepted.
    if (status == -1) {
      problem("pelta did not end within 10 s of SIGTERM\n" + dump());
      ::kill(pid_, SIGKILL);
      reap(true);
    } else if (status > 128 && status != 128 + SIGTERM) {
      problem("pelta ended with status " + std::to_string(status) + " on SIGTERM");
    }
  }
  // Reached for every process, also one the test saw end by itself, so a report is not lost when
  // the exit status looked right.
  if (const std::string r = logs_.reports(); !r.empty()) problem("pelta's sanitizer report:\n" + r);
  // GCC's UBSan, beside ASan, takes no log_path: its report comes on the terminal. Radio and
  // call-sign bytes reach the terminal as glyphs, so no data of a test can spell it.
  if (const std::size_t at = output_.find("runtime error: "); at != std::string::npos) {
    // Steps back to the start of the line that holds the match, so the source position printed
    // before "runtime error: " is in the message; at most 2000 bytes follow from there.
    const std::size_t from = output_.rfind('\n', at);
    const std::size_t begin = from == std::string::npos ? 0 : from + 1;
    problem("pelta's UndefinedBehaviorSanitizer report, on its terminal:\n" +
            output_.substr(begin, 2000));
  }
}

// everAltScreen_ is set once and not cleared, so a test can still tell after the program has gone
// back to the normal screen. Returning 1 tells libvterm the property was handled.
int PeltaProcess::onSettermprop(int prop, int on) {
  if (prop == VTERM_PROP_CURSORVISIBLE) cursorVisible_ = on;
  if (prop == VTERM_PROP_ALTSCREEN) {
    altScreen_ = on;
    if (on) everAltScreen_ = true;
  }
  return 1;
}

// The one place where output is read and, in the normal course, the child is reaped. With a zero
// slice it takes what is there and returns without waiting.
void PeltaProcess::pump(Millis slice) {
  if (!masterDone_) {
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(slice.count()));
    char buf[4096];
    // Reads until the non-blocking master reports EAGAIN, so one call takes everything available,
    // not just one buffer. Feeding libvterm may call outputToMaster(), which writes to this same
    // master during the loop.
    for (;;) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        output_.append(buf, static_cast<std::size_t>(n));
        vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      masterDone_ = true;  // EIO: every slave descriptor is closed, the program is gone
      break;
    }
    vterm_screen_flush_damage(screen_);
  } else if (slice.count() > 0) {
    // Nothing more to read: the wait is for the program's end (its pidfd reads as ready), or,
    // once it has ended, a slice before a condition on files or sockets is looked at again.
    pollfd p{pidfd_, POLLIN, 0};
    // A pidfd stays ready for good once the process has ended. Polling it then would return at
    // once and make waitFor() spin, so with no process to watch the poll gets no descriptor and
    // just lets the slice pass.
    const bool running = pidfd_ >= 0 && !exitStatus_;
    ::poll(running ? &p : nullptr, running ? 1 : 0, static_cast<int>(slice.count()));
  }
  reap(false);
}

// Pumps before it tests, so the condition is looked at at least once on fresh output, even with a
// deadline of zero.
bool PeltaProcess::waitFor(const std::function<bool()>& condition, Millis deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    pump();
    if (condition()) return true;
    const auto now = Clock::now();
    if (now >= end) return false;
    // The cast cuts off fractions: with 0.4 ms left it gives 0, and the added millisecond prevents
    // a run of empty slices. With 7.6 ms left the slice is 8 ms, with 300 ms left it is 20.
    pump(std::min(Millis(20), std::chrono::duration_cast<Millis>(end - now) + Millis(1)));
  }
}

// Only writes. What the program does with the keys shows on the screen after a later pump() or
// waitFor().
void PeltaProcess::send(std::string_view bytes) {
  writeAll(master_, bytes);
}

std::string PeltaProcess::text(int row, int col, int len) const {
  std::string out;
  // Columns past the right edge are left out, not filled: on 80 columns, text(1, 78, 5) gives
  // columns 78 to 80.
  for (int c = col; c < col + len && c <= cols_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    if (cell.chars[0] == 0) {
      out += ' ';
      continue;
    }
    // A cell can hold a base character and combining marks after it. The result may therefore have
    // more bytes than columns, and a byte offset into it is not a column.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      appendUtf8(out, cell.chars[i]);
  }
  return out;
}

std::string PeltaProcess::cp437(int row, int col, int len) const {
  std::string out;
  for (int c = col; c < col + len && c <= cols_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    // Uses only the cell's first character and gives exactly one byte a column, so here, unlike in
    // text(), offsets do match columns.
    const int b = cell.chars[0] == 0 ? ' ' : cp437Of(cell.chars[0]);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

namespace {
int indexOf(const VTermColor& colour, bool foreground) {
  // Tested first because the default marks are flags beside the colour's type: a default colour
  // also carries an RGB or indexed value, and would otherwise be reported as that.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;
}
}  // namespace

int PeltaProcess::fg(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  return indexOf(cell.fg, true);
}

int PeltaProcess::bg(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  return indexOf(cell.bg, false);
}

bool PeltaProcess::bold(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  return cell.attrs.bold;
}

std::pair<int, int> PeltaProcess::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

// Searches row by row, so a text that wraps onto the next row is not found.
bool PeltaProcess::screenContains(std::string_view needle) const {
  for (int r = 1; r <= rows_; ++r)
    if (rowText(r).find(needle) != std::string::npos) return true;
  return false;
}

std::string PeltaProcess::dump() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", r);
    // The closing bar makes blanks at the end of a row visible.
    out += label + rowText(r) + "|\n";
  }
  return out;
}

// Signals this one process, not its group. The effect on exited() is seen only after a later pump.
void PeltaProcess::kill(int sig) {
  ::kill(pid_, sig);
}

void PeltaProcess::reap(bool block) {
  // A child can be collected only once, so after the first success the stored status stands and
  // waitpid is not called again.
  if (exitStatus_ || pid_ <= 0) return;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG a result of 0 means still running; then, as after an error, the status stays
  // unset.
  if (r == pid_) exitStatus_ = statusOf(st);
}

int PeltaProcess::waitExit(Millis deadline) {
  // Both halves are needed: the process may be reaped while its last output is unread, or its
  // terminal closed shortly before it can be reaped. If only the draining misses the deadline, the
  // real status is still returned.
  waitFor([&] { return exitStatus_.has_value() && masterDone_; }, deadline);
  return exitStatus_.value_or(-1);
}

termios PeltaProcess::termiosNow() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) fail("tcgetattr on the master");
  return t;
}

double PeltaProcess::cpuSeconds() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name in field 2 stands in parentheses and may itself contain blanks or
  // parentheses, so counting starts after the last one. Skipping two characters makes f[0] field
  // 3, hence f[11] is field 14. A process already reaped has no such file and gives -1.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  // Fields from the state (field 3) on: utime is field 14, stime field 15.
  if (f.size() < 13) return -1;
  // Both are in clock ticks: 200 + 50 at 100 ticks a second make 2.5 s.
  const double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string termiosDifference(const termios& a, const termios& b) {
  auto hex = [](unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return std::string(buf);
  };
  // Compared field by field, not as raw memory, so padding and fields not named here cannot cause
  // a difference. The flags come before the control characters, and the speeds last.
  if (a.c_iflag != b.c_iflag) return "c_iflag " + hex(a.c_iflag) + " vs " + hex(b.c_iflag);
  if (a.c_oflag != b.c_oflag) return "c_oflag " + hex(a.c_oflag) + " vs " + hex(b.c_oflag);
  if (a.c_cflag != b.c_cflag) return "c_cflag " + hex(a.c_cflag) + " vs " + hex(b.c_cflag);
  if (a.c_lflag != b.c_lflag) return "c_lflag " + hex(a.c_lflag) + " vs " + hex(b.c_lflag);
  for (int i = 0; i < NCCS; ++i)
    if (a.c_cc[i] != b.c_cc[i])
      return "c_cc[" + std::to_string(i) + "] " + hex(a.c_cc[i]) + " vs " + hex(b.c_cc[i]);
  if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) return "speed";
  return "";
}

RadioSim::RadioSim(const TempDir& dir, const std::vector<std::string>& extraArgs)
    : link_(dir.path() + "/radio"), logPath_(dir.path() + "/cmd.log") {
  int out[2];
  // Both ends close on exec, but the copy that dup2 makes as descriptor 1 does not, so radiosim
  // keeps the pipe as its standard output and nothing more of it.
  if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe2");
  std::vector<std::string> args = {"radiosim", "--link", link_, "--log", logPath_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    pelta::testing::dieWithParent(parent);
    ::setpgid(0, 0);  // signals meant for the program under test never reach the radio
    ::dup2(out[1], 1);
    logs_.applyInChild();
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(RADIOSIM_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Ready once the pty path is printed: by then the link points at it.
  std::string line;
  const auto end = Clock::now() + Millis(5000);
  while (line.find('\n') == std::string::npos && Clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    // Short polls let the loop look at its 5 s limit even when radiosim prints nothing.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // A read of 0 means radiosim ended before a full line came. It can be seen only because the
    // parent has closed its own copy of the write end.
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);  // radiosim ignores SIGPIPE; later path lines are not needed
  if (line.find('\n') == std::string::npos) throw std::runtime_error("radiosim did not start");
}

RadioSim::~RadioSim() {
  stop();
}

void RadioSim::freeze() {
  if (pid_ <= 0 || frozen_) return;
  ::kill(pid_, SIGSTOP);
  frozen_ = true;
}

void RadioSim::thaw() {
  if (pid_ <= 0 || !frozen_) return;
  ::kill(pid_, SIGCONT);
  frozen_ = false;
}

void RadioSim::stop(int sig) {
  // Makes a second call harmless, so the destructor can follow a test's own stop(); pid_ is set to
  // -1 below for this.
  if (pid_ <= 0) return;
  ::kill(pid_, sig);
  if (std::exchange(frozen_, false)) ::kill(pid_, SIGCONT);  // the signal waits for it
  const std::optional<int> code = pelta::testing::reapWithin(pid_, Millis(10000));
  if (!code) {
    problem("radiosim did not end within 10 s of signal " + std::to_string(sig));
    ::kill(pid_, SIGKILL);
    pelta::testing::reapWithin(pid_, Millis(10000));
  } else if (sig == SIGTERM && *code != 0) {
    problem("radiosim ended with status " + std::to_string(*code) + " on SIGTERM");
  }
  pid_ = -1;
  // Read only after the process is gone, when its report files are complete.
  if (const std::string r = logs_.reports(); !r.empty()) {
    problem("radiosim's sanitizer report:\n" + r);
  }
}

std::vector<LoggedCommand> RadioSim::log() const {
  std::vector<LoggedCommand> out;
  std::ifstream in(logPath_);
  for (std::string line; std::getline(in, line);) {
    // Splits at the first blank only, so "12.5 AB CD" gives the stamp "12.5" and the command "AB
    // CD". The file is opened anew on each call, and one that does not exist yet gives an empty
    // list.
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;  // a line still being written
    out.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  return out;
}

std::vector<std::string> RadioSim::commands() const {
  std::vector<std::string> out;
  for (const LoggedCommand& c : log()) out.push_back(c.command);
  return out;
}

std::string parameterFile(const std::string& myCall, const std::string& port,
                          const std::vector<int>& colours) {
  // Colours are matched to keys by position, the sixth being I. Fewer than six leave the remaining
  // keys out of the text, and extra ones are ignored.
  static constexpr const char* kKeys[] = {"COLORA", "COLORB", "COLORC",
                                          "COLORD", "COLORE", "COLORI"};
  std::string text = "MYCALL=" + myCall + "\n";
  for (std::size_t i = 0; i < colours.size() && i < 6; ++i)
    text += std::string(kKeys[i]) + "=" + std::to_string(colours[i]) + "\n";
  text += "COM=" + port + "\n";
  return text;
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // stol skips the blanks after the label and stops before the unit. A process that has ended but
  // is not yet reaped has no VmRSS line and also gives -1.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int leaveWithEscEsc(PeltaProcess& p) {
  p.send(keys::kEsc);
  // The text is 28 characters long and must fill columns 25 to 52 of row 20 exactly. Waiting for
  // it ensures the second ESC answers the box instead of arriving together with the first.
  if (!p.waitFor([&] { return p.text(20, 25, 28) == "PRESS ESCAPE TO EXIT PROGRAM"; },
                 Millis(3000))) {
    return -1;
  }
  p.send(keys::kEsc);
  return p.waitExit(Millis(5000));
}

std::string terminalNotRestored(const PeltaProcess& p) {
  // Meant for after waitExit(): the line settings are read from the pty now, but the other two
  // checks know only what has been pumped, so undrained output could hide the switch back. The
  // first difference found is the one reported.
  if (std::string d = termiosDifference(p.termiosBefore(), p.termiosNow()); !d.empty()) {
    return "terminal line settings were not restored: " + d;
  }
  if (p.altScreen()) return "still on the alternate screen";
  if (!p.cursorVisible()) return "cursor left hidden";
  return "";
}

}  // namespace e2e
