// Screens attached to the pelta that owns the radio: an owner with its screen (or `pelta
// --serve`) on a paced radiosim, and more pelta screens with the same COM in parameter files of
// their own, sharing one runtime folder. Keys from every screen reach the radio, a change at the
// radio shows on each, a screen detaches without harm, and the owner's end ends them all.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "rigctld_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace k = keys;

constexpr int kOperating = 7, kFrequencyCol = 27;  // the operating frequency, 9 cells
const std::vector<int> kOwnerColours = {14, 7, 7, 4, 14, 2};
const std::vector<int> kFaceColours = {10, 7, 7, 12, 11, 2};

/// A raw peer on the owner's socket, speaking the attach messages by hand.
class Peer {
 public:
  explicit Peer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), std::min(path.size(), sizeof a.sun_path - 1));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool connected() const { return connected_; }
  /// One framed message: its type, two bytes of length, the body.
  static std::string message(char type, const std::string& body) {
    return std::string(1, type) + char(body.size() >> 8) + char(body.size() & 0xff) + body;
  }
  static std::string hello(const std::string& version) {
    return message('H', "protocol=2\nversion=" + version + "\nkind=screen\ncall=PEER\n");
  }
  /// Sends what the socket takes now; false once the owner has closed it.
  bool send(const std::string& bytes) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n >= 0 || errno == EAGAIN;
  }
  /// Reads what came; false once the owner has closed the socket.
  bool read() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        received.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  std::string received;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

/// The body of the end message in `bytes` (its status byte first), or "" when none came.
std::string endOf(const std::string& bytes) {
  for (std::size_t at = 0; at + 3 <= bytes.size();) {
    const std::size_t len = (static_cast<unsigned char>(bytes[at + 1]) << 8) |
                            static_cast<unsigned char>(bytes[at + 2]);
    if (bytes[at] == 'E') return bytes.substr(at + 3, len);
    at += 3 + len;
  }
  return "";
}

/// The version line of the pelta under test, as --version prints it.
std::string peltaVersion() {
  std::string out;
  FILE* f = ::popen(PELTA_BINARY " --version", "r");
  char buf[64];
  while (f && std::fgets(buf, sizeof buf, f)) out += buf;
  if (f) ::pclose(f);
  return out.substr(0, out.find('\n'));
}

/// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t child; in >> child;) out.push_back(child);
  return out;
}

/// Whether process `pid` holds `path` open.
bool holdsOpen(pid_t pid, const std::filesystem::path& path) {
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code unread;
    if (std::filesystem::read_symlink(fd.path(), unread) == path) return true;
  }
  return false;
}

/// An owner and the screens attached to it, on one radio and one runtime folder.
class Attach : public ::testing::Test {
 protected:
  /// radiosim paced at 4800 baud, its report kept in a file, with `radioArgs`; then the owner
  /// (`ownerArgs`: "--serve" for the service), once its first pass is over.
  void startOwner(std::vector<std::string> radioArgs = {}, std::vector<std::string> ownerArgs = {},
                  const std::string& settings = "") {
    ::mkdir(runtime.path().c_str(), 0700);
    radioArgs.insert(radioArgs.end(), {"--pace", "--state", ownerDir.path() + "/state"});
    radio = std::make_unique<RadioSim>(ownerDir, radioArgs);
    PeltaOptions o;
    o.parameterFile = parameterFile("OWNER", radio->linkPath(), kOwnerColours) + settings;
    o.runtimeDir = runtime.path();
    o.args = std::move(ownerArgs);
    owner = std::make_unique<PeltaProcess>(ownerDir, o);
    serving = !o.args.empty();
    if (serving) {
      ASSERT_TRUE(owner->waitFor([&] { return socketThere(); }, 10s)) << owner->output();
    } else {
      ASSERT_TRUE(owner->waitFor([&] { return owner->text(13, 3, 6) == "MEMORY"; }, 10s))
          << owner->dump();
    }
  }

  bool socketThere() const {
    struct stat st {};
    return ::stat(socketPath().c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  /// The owner's socket: the COM value, every byte but letters, digits, '.', '-', '_' as %XX.
  std::string socketPath() const {
    std::string name = "com-";
    for (unsigned char c : radio->linkPath()) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
        name += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        name += hex;
      }
    }
    return runtime.path() + "/pelta/" + name;
  }

  /// One more screen with the owner's COM, its own call sign and colours; returns once it shows
  /// the owner's panel.
  /// With `script`, the screen is started by that bash script (given the pelta binary).
  PeltaProcess& attach(const std::string& call, const std::string& script = "") {
    PeltaProcess& f = startFace(call, script);
    const std::string line =
        "Attached to pelta on " + radio->linkPath() + " (pid " + std::to_string(owner->pid()) + ")";
    EXPECT_TRUE(f.waitFor(
        [&] {
          return f.text(15, 2, static_cast<int>(line.size())) == line &&
                 f.text(kOperating, kFrequencyCol, 9) == frequencyShown();
        },
        10s))
        << f.dump();
    return f;
  }

  /// One more screen with the owner's COM, its own call sign and colours, just started (by
  /// `script`, a bash script given the pelta binary, when there is one).
  PeltaProcess& startFace(const std::string& call, const std::string& script = "") {
    dirs.push_back(std::make_unique<TempDir>());
    PeltaOptions o;
    o.parameterFile = parameterFile(call, radio->linkPath(), kFaceColours);
    o.runtimeDir = runtime.path();
    if (!script.empty()) {
      dirs.back()->write("face.sh", script);
      o.program = dirs.back()->path() + "/face.sh";
      o.args = {PELTA_BINARY};
    }
    faces.push_back(std::make_unique<PeltaProcess>(*dirs.back(), o));
    return *faces.back();
  }

  /// The radio's frequency as the panel shows it ("14.200.00").
  std::string frequencyShown() const {
    const std::string f = report().frequency();  // 11 digits of hertz
    const std::string mhz = std::to_string(std::stoll(f.substr(0, 5)));
    return mhz + "." + f.substr(5, 3) + "." + f.substr(8, 2);
  }
  Report report() const { return reportIn(ownerDir.path() + "/state"); }

  /// Every screen (the owner's too, unless it serves) shows the radio's frequency.
  bool allShow(const std::string& text) const {
    if (!serving && owner->text(kOperating, kFrequencyCol, 9) != text) return false;
    return std::all_of(faces.begin(), faces.end(), [&](const auto& f) {
      return f->exited() || f->text(kOperating, kFrequencyCol, 9) == text;
    });
  }
  /// Pumps every terminal until `condition` holds.
  bool waitAll(const std::function<bool()>& condition, Millis deadline = 5s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      owner->pump(Millis(5));
      for (auto& f : faces) f->pump(Millis(0));
    }
    return true;
  }
  std::string dumps() const {
    std::string out = "owner:\n" + (serving ? owner->output() : owner->dump());
    for (const auto& f : faces) out += "face:\n" + f->dump();
    return out;
  }

  TempDir ownerDir, runtime;
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<PeltaProcess> owner;
  std::vector<std::unique_ptr<PeltaProcess>> faces;
  bool serving = false;
};

TEST_F(Attach, EveryScreenSendsKeysAndFollowsTheRadio) {
  // One change at the front panel (a step up), 12 s after radiosim starts: late enough for
  // every screen to show the panel from before it.
  startOwner({"--front-panel", "12", "--front-panel-count", "1"});
  PeltaProcess& one = attach("FACE1");
  PeltaProcess& two = attach("FACE2");
  // Each screen has its own call sign and colours; the panel is the owner's.
  EXPECT_EQ(one.text(2, 38, 5), "FACE1");
  EXPECT_EQ(two.text(2, 38, 5), "FACE2");
  EXPECT_EQ(owner->text(2, 38, 5), "OWNER");
  EXPECT_EQ(one.fg(1, 1), ansiIndexOf(kFaceColours[4]));
  EXPECT_EQ(owner->fg(1, 1), ansiIndexOf(kOwnerColours[4]));
  ASSERT_EQ(report().frequency(), "00014200000") << "the change came too early to see it";

  // The radio's own change shows on all three.
  ASSERT_TRUE(waitAll([&] { return report().frequency() == "00014200010"; }, 20s)) << dumps();
  EXPECT_TRUE(waitAll([&] { return allShow("14.200.01"); })) << dumps();

  // Keys from each screen reach the radio, and every panel follows.
  struct Step {
    PeltaProcess* from;
    std::string_view key;
    const char* frequency;
  };
  const Step steps[] = {
      {&one, k::kUp, "00014200020"},
      {&two, k::kUp, "00014200030"},
      {owner.get(), k::kDown, "00014200020"},
      {&two, k::kDown, "00014200010"},
  };
  for (const Step& s : steps) {
    s.from->send(s.key);
    EXPECT_TRUE(waitAll([&] { return report().frequency() == s.frequency; })) << s.frequency;
    EXPECT_TRUE(waitAll([&] { return allShow(frequencyShown()); })) << dumps();
  }

  // The first key took the attach line off the message line.
  EXPECT_EQ(one.text(15, 2, 20), std::string(20, ' '));

  // ESC ESC on a screen detaches it alone; the others go on.
  EXPECT_EQ(leaveWithEscEsc(one), 0) << one.dump();
  EXPECT_EQ(terminalNotRestored(one), "");
  EXPECT_NE(one.output().find("detached from pelta on " + radio->linkPath()), std::string::npos);
  two.send(k::kUp);
  EXPECT_TRUE(waitAll([&] { return report().frequency() == "00014200020"; })) << dumps();
  EXPECT_TRUE(waitAll([&] { return allShow("14.200.02"); })) << dumps();

  // The owner's ESC ESC asks first while a screen is attached; N stays, Y leaves.
  const std::string question = "1 screen attached: leave anyway? (Y/N)";
  auto asked = [&] { return owner->text(15, 2, int(question.size())) == question; };
  for (const char* answer : {"n", "y"}) {
    owner->send(k::kEsc);
    ASSERT_TRUE(owner->waitFor([&] { return owner->screenContains("PRESS ESCAPE TO EXIT"); }))
        << owner->dump();
    owner->send(k::kEsc);
    ASSERT_TRUE(owner->waitFor(asked)) << owner->dump();
    owner->send(answer);
    if (*answer == 'n') {
      EXPECT_TRUE(owner->waitFor([&] { return !asked(); })) << owner->dump();
      EXPECT_FALSE(owner->exited());
    }
  }
  // The owner ends: the screen left says so, ends well and gives its terminal back.
  EXPECT_EQ(owner->waitExit(5s), 0) << owner->dump();
  EXPECT_EQ(two.waitExit(5s), 0) << two.dump();
  EXPECT_EQ(terminalNotRestored(two), "");
  EXPECT_NE(two.output().find("pelta on " + radio->linkPath() + " stopped"), std::string::npos)
      << two.output();
  EXPECT_FALSE(socketThere()) << "the owner left its socket";
}

TEST_F(Attach, TheServiceOwnsTheRadioForAScreenAndAClient) {
  const int port = freePort();
  startOwner({}, {"--serve"}, "RIGCTLD=" + std::to_string(port) + "\n");
  PeltaProcess& face = attach("FACE1");
  // The server line is the owner's, on the attached screen too.
  const std::string line = "rigctld 127.0.0.1:" + std::to_string(port);
  EXPECT_TRUE(face.waitFor([&] { return face.text(10, 3, int(line.size())) == line; }))
      << face.dump();
  Client client(
      {"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port), "-C", "cache_timeout=0"},
      face);
  face.send(k::kUp);
  EXPECT_TRUE(waitAll([&] { return report().frequency() == "00014200010"; })) << dumps();
  EXPECT_TRUE(waitAll([&] { return allShow("14.200.01"); })) << dumps();
  EXPECT_EQ(client.ask("f"), "14200010\n");
  ASSERT_EQ(client.ask("F 14250000"), "");
  EXPECT_TRUE(waitAll([&] { return allShow("14.250.00"); })) << dumps();
  // systemd's SIGTERM: the service ends well, and so does the screen.
  owner->kill(SIGTERM);
  EXPECT_EQ(owner->waitExit(5s), 0) << owner->output();
  EXPECT_EQ(face.waitExit(5s), 0) << face.dump();
  EXPECT_EQ(terminalNotRestored(face), "");
}

TEST_F(Attach, TheDoorLetsInOnlyThoseItShould) {
  startOwner();
  PeltaProcess& face = attach("FACE1");
  const std::string version = peltaVersion();
  ASSERT_EQ(version.rfind("pelta ", 0), 0u) << version;
  struct Case {
    const char* name;
    std::function<void()> run;  // acts, and checks what it should bring
  };
  const Case cases[] = {
      {"another pelta version is refused, both versions named",
       [&] {
         Peer p(socketPath());
         ASSERT_TRUE(p.connected());
         ASSERT_TRUE(p.send(Peer::hello("pelta 0.9.0")));
         ASSERT_TRUE(waitAll([&] { return !p.read(); })) << "still open";
         EXPECT_EQ(endOf(p.received), "\x01version mismatch: this is pelta 0.9.0, the owner of " +
                                          radio->linkPath() + " is " + version);
       }},
      {"a peer of another user is refused",
       [&] {
         // The folder opened to everybody by mistake: the owner still checks who comes.
         const std::string folder = runtime.path() + "/pelta";
         ASSERT_EQ(::chmod(runtime.path().c_str(), 0711), 0);
         ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
         ASSERT_EQ(::chmod(socketPath().c_str(), 0777), 0);
         const std::string script =
             "import socket,sys\n"
             "s=socket.socket(socket.AF_UNIX)\n"
             "s.connect(sys.argv[1])\n"
             "data=b''\n"
             "while True:\n"
             "  b=s.recv(4096)\n"
             "  if not b: break\n"
             "  data+=b\n"
             "sys.stdout.write(data[3:].decode('latin-1'))\n";
         Child peer({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                     "/usr/bin/python3", "-c", script, socketPath()});
         peer.closeInput();
         std::string out;
         const int status = peer.wait(face, out, 10s);
         ::chmod(folder.c_str(), 0700);
         ::chmod(runtime.path().c_str(), 0700);
         EXPECT_EQ(status, 0) << out;
         EXPECT_EQ(out, "\x01pelta on " + radio->linkPath() + " is not this user's: not attached");
       }},
      {"nonsense instead of a hello is dropped",
       [&] {
         Peer p(socketPath());
         ASSERT_TRUE(p.send("GET / HTTP/1.0\r\n\r\n"));
         EXPECT_TRUE(waitAll([&] { return !p.read(); })) << "still open";
         EXPECT_EQ(p.received, "");
       }},
      {"a face that floods is dropped",
       [&] {
         Peer p(socketPath());
         ASSERT_TRUE(p.send(Peer::hello(version)));
         ASSERT_TRUE(waitAll([&] { return p.read() && !p.received.empty(); }));
         EXPECT_EQ(p.received[0], 'W') << "no welcome";
         // Help keys, faster than any typist, and never a pause: the owner drops the face.
         std::string flood;
         for (int i = 0; i < 4096; ++i) flood += Peer::message('K', "\0;");
         bool open = true;
         EXPECT_TRUE(waitAll(
             [&] {
               open = p.send(flood) && p.read();
               return !open;
             },
             10s))
             << "still attached";
       }},
      {"a key that is no key drops its face",
       [&] {
         Peer p(socketPath());
         ASSERT_TRUE(p.send(Peer::hello(version)));
         ASSERT_TRUE(waitAll([&] { return p.read() && !p.received.empty(); }));
         ASSERT_TRUE(p.send(Peer::message('K', "UP;UP;UP;")));
         EXPECT_TRUE(waitAll([&] { return !p.read(); })) << "still attached";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    // Nobody else noticed: the attached screen still works, and so does the owner's.
    const std::string before = report().frequency();
    face.send(k::kUp);
    EXPECT_TRUE(waitAll([&] { return report().frequency() != before; })) << dumps();
    EXPECT_TRUE(waitAll([&] { return allShow(frequencyShown()); })) << dumps();
  }
}

TEST_F(Attach, AScreenThatKeyedAndVanishedLeavesTheRadioReceiving) {
  startOwner();
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "detached");
    PeltaProcess& face = attach("FACE1");
    face.send(k::kF10);
    ASSERT_TRUE(waitAll([&] { return report().transmitting() == '1'; })) << dumps();
    if (killed) {
      face.kill(SIGKILL);
      face.waitExit(5s);
    } else {
      EXPECT_EQ(leaveWithEscEsc(face), 0);
    }
    EXPECT_TRUE(waitAll([&] { return report().transmitting() == '0'; }, 1s))
        << "still transmitting 1 s after the screen went";
  }
  // The owner's own keying is its own: a screen that goes without having keyed changes nothing.
  PeltaProcess& face = attach("FACE2");
  owner->send(k::kF10);
  ASSERT_TRUE(waitAll([&] { return report().transmitting() == '1'; })) << dumps();
  EXPECT_EQ(leaveWithEscEsc(face), 0);
  owner->pump(Millis(500));
  EXPECT_EQ(report().transmitting(), '1');
  owner->send(k::kF9);
  EXPECT_TRUE(waitAll([&] { return report().transmitting() == '0'; })) << dumps();
}

/// A face written by hand: it says hello, and once welcomed lends its terminal (in raw mode) as
/// HOW says, says so on it, and then only drains its socket; never a key does it send. Its
/// arguments: the socket, the pelta version, HOW, the kind of face.
constexpr const char* kLendingFace = R"(import os, socket, sys, tty
path, version, how, kind = sys.argv[1:5]
def message(t, body):
    return t + bytes([len(body) >> 8, len(body) & 255]) + body
s = socket.socket(socket.AF_UNIX)
s.connect(path)
s.sendall(message(b'H', ('protocol=2\nversion=%s\nkind=%s\ncall=LEND\nfile=lent.csv\n' % (version, kind)).encode()))
if s.recv(1) != b'W':
    sys.exit('no welcome')
tty.setraw(0)
if how == 'pipe':
    fd = os.pipe()[0]
else:
    fd = os.open(os.ttyname(0), (os.O_RDWR if how == 'read-write' else os.O_RDONLY) | os.O_NOCTTY)
group = os.getpgrp() + (1 if how == 'another-group' else 0)
socket.send_fds(s, [message(b'Y', str(group).encode())], [fd])
os.close(fd)
os.write(1, b'lent ' + how.encode() + b'\r\n')
while s.recv(65536):
    pass
os.write(1, b'dropped\r\n')
)";

TEST_F(Attach, TheOwnerReadsTheKeysOfAScreenOfItsOwnUserFromItsTerminal) {
  startOwner();
  const std::string version = peltaVersion();
  auto lendingFace = [&](const std::string& how, const std::string& kind) -> PeltaProcess& {
    dirs.push_back(std::make_unique<TempDir>());
    dirs.back()->write("face.py", kLendingFace);
    dirs.back()->write("face.sh", "exec /usr/bin/python3 \"$@\"\n");
    PeltaOptions o;
    o.parameterFile = std::nullopt;
    o.runtimeDir = runtime.path();
    o.program = dirs.back()->path() + "/face.sh";
    o.args = {dirs.back()->path() + "/face.py", socketPath(), version, how, kind};
    faces.push_back(std::make_unique<PeltaProcess>(*dirs.back(), o));
    PeltaProcess& f = *faces.back();
    EXPECT_TRUE(waitAll([&] { return f.screenContains("lent " + how); })) << f.dump();
    return f;
  };
  {
    // Its keys reach the radio, though the face never sends one: the owner read them.
    PeltaProcess& face = lendingFace("terminal", "screen");
    for (const char* frequency : {"00014200010", "00014200020"}) {
      face.send(k::kUp);
      EXPECT_TRUE(waitAll([&] { return report().frequency() == frequency; })) << dumps();
    }
    EXPECT_TRUE(waitAll([&] {
      return owner->text(kOperating, kFrequencyCol, 9) == frequencyShown();
    })) << dumps();
    EXPECT_FALSE(face.screenContains("dropped")) << face.dump();
  }
  struct Case {
    const char* how;
    const char* kind;
  };
  // What is lent must be the face's own terminal, for reading only, and a screen's.
  const Case refused[] = {
      {"pipe", "screen"},
      {"read-write", "screen"},
      {"another-group", "screen"},
      {"terminal", "save"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.how) + " " + c.kind);
    PeltaProcess& face = lendingFace(c.how, c.kind);
    EXPECT_TRUE(waitAll([&] { return face.screenContains("dropped"); })) << face.dump();
  }
  // Nobody else noticed.
  owner->send(k::kUp);
  EXPECT_TRUE(waitAll([&] { return report().frequency() == "00014200030"; })) << dumps();
}

TEST_F(Attach, AScreenThatStopsOrDiesLeavesItsTerminalsInputToTheShell) {
  startOwner();
  // A shell with job control, as an operator's: pelta runs as its foreground job; when that
  // stops or ends, the shell takes the terminal back and, once told to (a line on the fifo
  // `go`: what was typed meanwhile has long been there for the owner to take), reads three
  // bytes from it.
  const std::string script =
      "mkfifo go\n"
      "set -m\n"
      "\"$@\"\n"
      "echo \"pelta ended $?\"\n"
      "read -r line < go\n"
      "head -c 3 > taken\n"
      "echo \"the shell took $(cat taken).\"\n";
  struct Case {
    int signal;
    const char* ended;
  };
  std::string frequency = "00014200000";
  for (const Case& c : {Case{SIGSTOP, "pelta ended 147"}, Case{SIGKILL, "pelta ended 137"}}) {
    SCOPED_TRACE(c.ended);
    PeltaProcess& face = attach("FACE1", script);
    face.send(k::kUp);
    frequency = std::to_string(std::stoll(frequency) + 10);
    frequency.insert(0, 11 - frequency.size(), '0');
    ASSERT_TRUE(waitAll([&] { return report().frequency() == frequency; })) << dumps();
    const std::vector<pid_t> children = childrenOf(face.pid());
    ASSERT_EQ(children.size(), 1u) << "no pelta under the shell";
    const std::filesystem::path terminal =
        std::filesystem::read_symlink("/proc/" + std::to_string(children[0]) + "/fd/0");
    EXPECT_TRUE(holdsOpen(owner->pid(), terminal)) << "the owner was not lent " << terminal;
    ASSERT_EQ(::kill(children[0], c.signal), 0);
    // (The shell writes on a terminal in pelta's raw mode: its lines may wrap anywhere.)
    auto wrote = [&](const std::string& text) {
      return face.output().find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitAll([&] { return wrote(c.ended); })) << face.dump();
    face.send("xyz");
    {
      std::ofstream go(dirs.back()->path() + "/go");
      go << "go\n";
    }
    EXPECT_TRUE(waitAll([&] { return wrote("the shell took xyz."); })) << face.dump();
    EXPECT_EQ(face.waitExit(5s), 0) << face.dump();
    // A stopped pelta outlives the shell: its process group left orphaned, the kernel hangs it
    // up and continues it, and it ends; it is this process's to reap (its subreaper's). A
    // killed one was the shell's to reap.
    if (c.signal == SIGSTOP) {
      EXPECT_TRUE(waitAll([&] { return ::waitpid(children[0], nullptr, WNOHANG) == children[0]; }))
          << "the stopped pelta did not end with its shell";
    }
    EXPECT_TRUE(waitAll([&] { return !holdsOpen(owner->pid(), terminal); }))
        << "the owner kept the terminal of a screen that is gone";
  }
  // The owner goes on.
  owner->send(k::kUp);
  EXPECT_TRUE(waitAll([&] { return report().frequency() == "00014200030"; })) << dumps();
}

TEST_F(Attach, AStaleSocketIsReplacedByTheNextOwner) {
  startOwner();
  const std::string link = radio->linkPath();
  owner->kill(SIGKILL);
  owner->waitExit(5s);
  ASSERT_TRUE(socketThere()) << "nothing stale to find";
  // The next owner finds the socket dead, takes its place, and a screen attaches to it.
  PeltaOptions o;
  o.parameterFile = parameterFile("OWNER", link, kOwnerColours);
  o.runtimeDir = runtime.path();
  owner = std::make_unique<PeltaProcess>(ownerDir, o);
  ASSERT_TRUE(owner->waitFor([&] { return owner->text(13, 3, 6) == "MEMORY"; }, 10s))
      << owner->dump();
  PeltaProcess& face = attach("FACE1");
  face.send(k::kUp);
  EXPECT_TRUE(waitAll([&] { return report().frequency() == "00014200010"; })) << dumps();
}

/// The whole of a file.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(Attach, MemoryJobsRunInTheOwnerWhileAClientPolls) {
  const int port = freePort();
  startOwner({}, {}, "RIGCTLD=" + std::to_string(port) + "\n");
  Client client(
      {"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port), "-C", "cache_timeout=0"},
      *owner);
  TempDir jobDir;
  // Runs `args` as an attached job, rigctl asking the frequency all along; its exit status.
  auto attachedJob = [&](const std::vector<std::string>& args) {
    PeltaOptions o;
    o.parameterFile = parameterFile("JOB", radio->linkPath(), kFaceColours);
    o.runtimeDir = runtime.path();
    o.args = args;
    faces.push_back(std::make_unique<PeltaProcess>(jobDir, o));
    PeltaProcess& job = *faces.back();
    Millis slowest{0};
    while (!job.exited()) {
      const auto asked = std::chrono::steady_clock::now();
      const std::optional<std::string> f = client.ask("f");
      EXPECT_EQ(f, "14200000\n") << "a poll went unanswered during the job";
      slowest = std::max(
          slowest, std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - asked));
      job.pump(Millis(0));
      job.waitExit(Millis(1));
    }
    std::printf("[ figure ] %s: slowest poll answered in %lld ms\n", args[0].c_str(),
                static_cast<long long>(slowest.count()));
    return job.waitExit(5s);
  };
  EXPECT_EQ(attachedJob({"--save-memories", "attached.csv"}), 0) << faces.back()->dump();
  EXPECT_TRUE(faces.back()->screenContains("Saved ")) << faces.back()->dump();
  const std::string saved = fileText(jobDir.path() + "/attached.csv");
  ASSERT_NE(saved, "");

  // A load of a changed file: the backup is made beside it first, then the channel written.
  std::string changed = saved;
  const std::size_t at = changed.find("\n1,");
  ASSERT_NE(at, std::string::npos) << saved;
  const std::size_t freq = changed.find(',', at + 3) + 1;  // after the location and name
  changed.replace(freq, changed.find(',', freq) - freq, "7.123000");
  jobDir.write("load.csv", changed);
  const std::size_t before = radio->commands().size();
  EXPECT_EQ(attachedJob({"--load-memories", "load.csv"}), 0) << faces.back()->dump();
  const std::vector<std::string> all = radio->commands();
  EXPECT_TRUE(std::any_of(all.begin() + long(before), all.end(), [](const std::string& c) {
    return c.rfind("MW", 0) == 0;
  })) << "no memory write reached the radio";
  bool backup = false;
  for (const auto& e : std::filesystem::directory_iterator(jobDir.path())) {
    const std::string name = e.path().filename();
    if (name.rfind("load.backup-", 0) == 0) backup = fileText(e.path()) == saved;
  }
  EXPECT_TRUE(backup) << "no backup of what the radio held beside the file";

  // A second job while one runs is told whose it is, and to wait.
  {
    PeltaOptions o;
    o.parameterFile = parameterFile("JOB", radio->linkPath(), kFaceColours);
    o.runtimeDir = runtime.path();
    o.args = {"--save-memories", "first.csv"};
    PeltaProcess first(jobDir, o);
    o.args = {"--save-memories", "second.csv"};
    ASSERT_TRUE(first.waitFor(
        [&] { return first.screenContains("Reading memories") || first.exited(); }, 10s));
    PeltaProcess second(jobDir, o);
    EXPECT_EQ(second.waitExit(10s), 1);
    EXPECT_TRUE(second.screenContains("the memory job of pelta --save-memories first.csv (pid " +
                                      std::to_string(first.pid()) + "): wait"))
        << second.dump();
    EXPECT_EQ(first.waitExit(60s), 0) << first.dump();
  }

  // Without an owner the same save writes the same file.
  EXPECT_EQ(leaveWithEscEsc(*owner), 0);
  PeltaOptions o;
  o.parameterFile = parameterFile("JOB", radio->linkPath(), kFaceColours);
  o.args = {"--save-memories", "alone.csv"};
  PeltaProcess alone(jobDir, o);
  EXPECT_EQ(alone.waitExit(60s), 0) << alone.dump();
  std::string expected = fileText(jobDir.path() + "/alone.csv");
  EXPECT_EQ(fileText(jobDir.path() + "/first.csv"), expected);
}

TEST_F(Attach, ARejectedCommandIsTheNoticeOfTheScreenThatSentIt) {
  startOwner({"--reject", "FN1"});  // B sends FN1;IF;, which this radio rejects
  PeltaProcess& face = attach("FACE1");
  const std::string notice = "Bad command: FN1;IF;";
  auto shows = [&](PeltaProcess& p) { return p.text(15, 2, int(notice.size())) == notice; };
  face.send("b");
  EXPECT_TRUE(waitAll([&] { return shows(face); })) << dumps();
  // The owner drew its screen before it sent the face's cells: what it shows is on its terminal.
  owner->pump(Millis(0));
  EXPECT_FALSE(shows(*owner)) << owner->dump();
  face.send(k::kEsc);  // acknowledged on the screen that sent it
  EXPECT_TRUE(waitAll([&] { return !shows(face); })) << dumps();
}

TEST_F(Attach, TheMemoryListOfAnAttachedScreenShowsTheOwnersStore) {
  startOwner();
  PeltaProcess& face = attach("FACE1");
  auto listUp = [](PeltaProcess& p) { return p.text(25, 2, 12) == "ENTER=Select"; };
  // Rows 10 to 13 and 17 to 23: the channel lines (code page 437, colours aside).
  auto lines = [](PeltaProcess& p) {
    std::string out;
    for (int row : {10, 11, 12, 13, 17, 18, 19, 20, 21, 22, 23}) out += p.cp437(row, 2, 78) + "\n";
    return out;
  };
  face.send("l");
  ASSERT_TRUE(waitAll([&] { return listUp(face); })) << dumps();
  // The read the face's list began fills the owner's store: the owner's list shows it read.
  ASSERT_TRUE(waitAll([&] { return lines(face).find("\x10 00") != std::string::npos; }, 30s))
      << dumps();
  owner->send("l");
  ASSERT_TRUE(waitAll([&] { return listUp(*owner) && lines(*owner) == lines(face); }, 30s))
      << dumps();
  // Its files are not the owner's to write: S says where they are saved.
  face.send("s");
  const std::string note = "Save and load here with pelta --save-memories";
  EXPECT_TRUE(waitAll([&] { return face.text(15, 2, int(note.size())) == note; })) << dumps();
  face.send(k::kEsc);
  EXPECT_TRUE(waitAll([&] {
    return !listUp(face) && face.text(kOperating, kFrequencyCol, 9) == frequencyShown() &&
           face.text(11, 3, 5) == "VFO A";
  })) << dumps();
  EXPECT_TRUE(listUp(*owner)) << "the owner's list stays up";
}

TEST_F(Attach, ARadioThatFallsSilentShowsOnEveryScreen) {
  startOwner();
  PeltaProcess& face = attach("FACE1");
  face.send(k::kUp);  // the attach line goes: the message line is free
  ASSERT_TRUE(waitAll([&] { return allShow("14.200.01"); })) << dumps();
  radio->freeze();
  const std::string silent = "Radio not answering";
  auto shows = [&](PeltaProcess& p) { return p.text(15, 2, int(silent.size())) == silent; };
  // The owner's screen has the time-out report of its pass (or the probe's word); the attached
  // one, whose command it was not, says the radio does not answer.
  EXPECT_TRUE(waitAll(
      [&] {
        return (shows(*owner) || owner->screenContains("Communication port error.")) && shows(face);
      },
      60s))
      << dumps();
}

TEST_F(Attach, ALostPortShowsOnEveryScreenAndOnOneThatAttachesMeanwhile) {
  startOwner();
  PeltaProcess& face = attach("FACE1");
  face.send(k::kUp);  // the attach line goes: the message line is free
  ASSERT_TRUE(waitAll([&] { return allShow("14.200.01"); })) << dumps();
  std::string lost = "Radio port lost: waiting for it on " + radio->linkPath();
  lost.resize(std::min<std::size_t>(lost.size(), 78));
  auto shows = [&](PeltaProcess& p) { return p.text(15, 2, int(lost.size())) == lost; };
  radio->stop();  // the radio's end of the line closes: the port hangs up
  EXPECT_TRUE(waitAll([&] { return shows(*owner) && shows(face); }, 10s)) << dumps();
  // The radio's word stands over a new screen's greeting.
  PeltaProcess& late = startFace("FACE2");
  EXPECT_TRUE(waitAll([&] { return shows(late); }, 10s)) << dumps();
}

TEST_F(Attach, AScreensTimeOutReportIsItsOwn) {
  // B sends FN1;IF;: its time-out report opens on the face that sent it, not on the owner's
  // screen. ESC there sends it again; a face that vanishes under its report takes it along.
  startOwner();
  auto sentFn1 = [&] {
    const auto c = radio->commands();
    return std::count(c.begin(), c.end(), std::string("FN1;"));
  };
  const std::string report = "Communication port error.  cmd$ = FN1;IF;";
  auto shows = [&](PeltaProcess& p) { return p.text(15, 2, int(report.size())) == report; };
  // Every FN1 sent while the radio was frozen is read once it goes on.
  long sent = 0;
  for (bool vanishes : {false, true}) {
    SCOPED_TRACE(vanishes ? "the face vanishes" : "ESC on the face");
    PeltaProcess& face = attach(vanishes ? "FACE2" : "FACE1");
    radio->freeze();
    face.send("b");
    ASSERT_TRUE(waitAll([&] { return shows(face); }, 60s)) << dumps();
    owner->pump(Millis(0));
    EXPECT_FALSE(owner->screenContains("cmd$ = FN1;IF;")) << owner->dump();
    radio->thaw();
    ++sent;
    if (vanishes) {
      face.kill(SIGKILL);
      face.waitExit(5s);
    } else {
      face.send(k::kEsc);  // acknowledged where it was shown: sent again
      ++sent;
      EXPECT_TRUE(waitAll(
          [&] { return face.text(kOperating, kFrequencyCol, 9) == "07.050.00" && !shows(face); },
          30s))
          << dumps();
    }
    auto operating = [](PeltaProcess& p) { return p.text(kOperating, kFrequencyCol, 9); };
    EXPECT_TRUE(waitAll([&] { return sentFn1() == sent && operating(*owner) == "07.050.00"; }, 30s))
        << dumps();
    // The owner's own pass may have timed out while the radio was frozen: its report is its own.
    if (owner->screenContains("Communication port error.")) {
      owner->send(k::kEsc);
      ASSERT_TRUE(waitAll([&] { return !owner->screenContains("Communication port error."); }))
          << dumps();
    }
    owner->send("a");  // back on VFO A, where the next face looks for the radio's frequency
    ASSERT_TRUE(waitAll([&] { return operating(*owner) == "14.200.00"; })) << dumps();
  }
  // Nothing of the vanished face waits: the next face's command is sent and answered.
  PeltaProcess& next = attach("FACE3");
  next.send("b");
  EXPECT_TRUE(waitAll([&] { return sentFn1() == sent + 1; }, 30s)) << dumps();
  EXPECT_FALSE(next.screenContains("Communication port error.")) << next.dump();
}

TEST_F(Attach, AMemoryJobWhoseCommandVanishesEndsAndLeavesTheSlotFree) {
  startOwner();
  TempDir jobDir;
  PeltaOptions o;
  o.parameterFile = parameterFile("JOB", radio->linkPath(), kFaceColours);
  o.runtimeDir = runtime.path();
  o.args = {"--save-memories", "gone.csv"};
  {
    PeltaProcess job(jobDir, o);
    const std::size_t before = radio->commands().size();
    // The read is under way: then the command is killed.
    ASSERT_TRUE(job.waitFor(
        [&] {
          const std::vector<std::string> all = radio->commands();
          return std::count_if(all.begin() + long(before), all.end(),
                               [](const std::string& c) { return c.rfind("MR", 0) == 0; }) >= 5;
        },
        20s));
    job.kill(SIGKILL);
    job.waitExit(5s);
  }
  // The owner goes on, and the next job runs.
  o.args = {"--save-memories", "next.csv"};
  PeltaProcess next(jobDir, o);
  EXPECT_EQ(next.waitExit(60s), 0) << next.dump();
  EXPECT_NE(fileText(jobDir.path() + "/next.csv"), "");
  EXPECT_FALSE(std::filesystem::exists(jobDir.path() + "/gone.csv"));
  owner->send(k::kUp);
  EXPECT_TRUE(waitAll([&] { return allShow("14.200.01"); })) << dumps();
}

TEST_F(Attach, TheTransmitLimitIsToldOnEveryScreen) {
  startOwner({}, {}, "TXLIMIT=2\n");
  PeltaProcess& face = attach("FACE1");
  face.send(k::kF10);
  const std::string counting = "Transmit limit in ", reached = "Transmit limit reached";
  auto says = [](PeltaProcess& p, const std::string& text) {
    return p.text(15, 2, int(text.size())) == text;
  };
  EXPECT_TRUE(waitAll([&] { return says(face, counting) && says(*owner, counting); })) << dumps();
  EXPECT_TRUE(waitAll([&] { return says(face, reached) && says(*owner, reached); }, 10s))
      << dumps();
  EXPECT_EQ(report().transmitting(), '0');
}

}  // namespace
}  // namespace e2e
