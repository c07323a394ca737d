// The memory list end to end: the real pelta against radiosim holding 60 channels of its own
// (--memory), some locked out, some split. Every line of the list is checked against the
// channels the radio was given, and what the keys write against the file radiosim keeps.
//
// pelta's line goes through a relay the test holds (a pty of its own, bytes passed on to
// radiosim's link as they come) so that a test can have the radio refuse a write: while asked,
// the relay answers an MW with "?;" itself and the radio never sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
constexpr std::string_view kHome = "\x1b[H", kEnd = "\x1b[F";

/// One half of a channel as the test gave it to the radio.
struct Half {
  long long hz = 0;
  int mode = 0;
};
struct Channel {
  bool used = false;
  Half rx, tx;
  bool lockout = false;
};

/// 60 channels: the even ones below 90, 01 to 09 odd, and 90 to 99; every seventh locked out;
/// on 90-99 the even ones transmit 5 kHz up, 93 in another mode, the others where they receive.
std::vector<Channel> fixture() {
  std::vector<Channel> c(100);
  for (int n = 0; n < 100; ++n) {
    if (!(n % 2 == 0 || n < 10 || n >= 90)) continue;
    c[n].used = true;
    c[n].rx = {1800000 + n * 250130LL, 1 + n % 7};
    c[n].lockout = n % 7 == 0;
    c[n].tx = c[n].rx;
    if (n >= 90 && n % 2 == 0) c[n].tx.hz += 5000;
    if (n == 93) c[n].tx.mode = 1 + (c[n].rx.mode % 7);
  }
  return c;
}

std::string memoryFile(const std::vector<Channel>& c) {
  std::string out;
  char line[64];
  for (int n = 0; n < 100; ++n) {
    if (!c[n].used) continue;
    std::snprintf(line, sizeof line, "%02d rx %lld %d %d\n", n, c[n].rx.hz, c[n].rx.mode,
                  c[n].lockout ? 1 : 0);
    out += line;
    if (n < 90) continue;
    std::snprintf(line, sizeof line, "%02d tx %lld %d 0\n", n, c[n].tx.hz, c[n].tx.mode);
    out += line;
  }
  return out;
}

/// The panel's text of a frequency below 100 MHz and of a mode.
std::string freqText(long long hz) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld.%03lld.%02lld", hz / 1000000, hz / 1000 % 1000,
                hz / 10 % 100);
  return buf;
}
const char* const kModeNames[] = {"???", "LSB", "USB", "CW ", "FM ", "AM ", "FSK", "CWN"};
std::string modeText(int mode) {
  return kModeNames[mode];
}
int modeDigit(const std::string& text) {
  return static_cast<int>(std::find(std::begin(kModeNames), std::end(kModeNames), text) -
                          std::begin(kModeNames));
}
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string two(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

/// The line the list should show for a channel, made from what the radio holds.
std::string expectedLine(int n, const Channel& c) {
  std::string s = two(n) + "  ";
  if (!c.used) return s + "---";
  s += " " + freqText(c.rx.hz) + "  " + modeText(c.rx.mode);
  s += c.lockout ? "  LOCKOUT" : "         ";
  if (n >= 90 && (c.tx.hz != c.rx.hz || c.tx.mode != c.rx.mode))
    s += "  TX  " + freqText(c.tx.hz) + "  " + modeText(c.tx.mode);
  return trimmed(s);
}

void makeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

/// The line between pelta and radiosim, held by the test.
class Relay {
 public:
  explicit Relay(const std::string& radioPath) {
    radio_ = ::open(radioPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (radio_ < 0 || master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("relay: cannot open its ptys");
    path_ = ::ptsname(master_);
    // Held open so the pty is never hung up while pelta has it closed.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    makeRaw(slave_);
    makeRaw(radio_);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~Relay() {
    for (int fd : {master_, slave_, radio_}) ::close(fd);
  }
  const std::string& peltaPath() const { return path_; }

  /// Passes on what either side wrote.
  void pump() {
    char buf[512];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        command_ += buf[i];
        if (buf[i] != ';') continue;
        const std::size_t start = command_.find_first_not_of("\r\n");
        if (rejectWrites && start != std::string::npos && command_.compare(start, 2, "MW") == 0) {
          ++rejected;
          write(master_, "?;");
        } else {
          write(radio_, command_);
        }
        command_.clear();
      }
    }
    while ((n = ::read(radio_, buf, sizeof buf)) > 0) write(master_, std::string(buf, n));
  }

  bool rejectWrites = false;
  int rejected = 0;

 private:
  static void write(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
      }
    }
  }

  int master_ = -1, slave_ = -1, radio_ = -1;
  std::string path_;
  std::string command_;
};

class MemoryList : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("memory", memoryFile(channels));
    std::vector<std::string> args = {"--memory", memoryPath()};
    if (paced) args.push_back("--pace");
    args.insert(args.end(), radioArgs.begin(), radioArgs.end());
    radio = std::make_unique<RadioSim>(dir, args);
    relay = std::make_unique<Relay>(radio->linkPath());
    PeltaOptions o;
    o.parameterFile = parameterFile("OH2TST", relay->peltaPath());
    if (serverPort > 0) *o.parameterFile += "RIGCTLD=" + std::to_string(serverPort) + "\n";
    pelta = std::make_unique<PeltaProcess>(dir, o);
    ASSERT_TRUE(until([&] { return pelta->text(13, 3, 6) == "MEMORY" && idleFor(400ms); }, 20s))
        << pelta->dump();
  }

  std::string memoryPath() const { return dir.path() + "/memory"; }
  std::string memoryNow() const {
    std::ifstream in(memoryPath());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  /// Pumps the relay and the terminal until `condition()` holds; false at the deadline.
  bool until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      relay->pump();
      pelta->pump(1ms);
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
    }
  }
  /// True once the radio has heard nothing for `quiet`.
  bool idleFor(std::chrono::milliseconds quiet) {
    const std::size_t n = radio->commands().size();
    if (n != logged_) {
      logged_ = n;
      quietSince_ = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - quietSince_ > quiet;
  }
  int countOf(const std::string& prefix) {
    const auto c = radio->commands();
    return static_cast<int>(
        std::count_if(c.begin(), c.end(), [&](const auto& s) { return s.starts_with(prefix); }));
  }
  /// A list line from its cursor mark on, blanks at the end dropped.
  std::string line(int row) const {
    std::string t = pelta->cp437(row, 2, 78);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  /// A list line without its cursor mark.
  std::string entry(int row) const {
    const std::string l = line(row);
    return l.size() > 2 ? l.substr(2) : "";
  }
  std::string message() const {
    std::string t = pelta->text(15, 2, 78);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  bool readDone() { return message().empty() && !pelta->screenContains("...") && idleFor(300ms); }
  /// Sends a key and waits until the screen shows `row` as `text`.
  void key(std::string_view k, int row, const std::string& text) {
    pelta->send(k);
    ASSERT_TRUE(until([&] { return line(row) == text; })) << "want " << text << "\n"
                                                          << pelta->dump();
  }
  void openAndRead() {
    pelta->send("L");
    ASSERT_TRUE(until([&] { return readDone(); }, 30s)) << pelta->dump();
  }

  bool paced = false;                  ///< the radio at 4800 baud: the read takes seconds
  std::vector<std::string> radioArgs;  ///< more of radiosim's options
  int serverPort = 0;                  ///< RIGCTLD's port; 0 for none
  std::vector<Channel> channels = fixture();
  TempDir dir;
  std::unique_ptr<RadioSim> radio;
  std::unique_ptr<Relay> relay;
  std::unique_ptr<PeltaProcess> pelta;
  std::size_t logged_ = 0;
  std::chrono::steady_clock::time_point quietSince_ = std::chrono::steady_clock::now();
};

class PacedMemoryList : public MemoryList {
 protected:
  PacedMemoryList() { paced = true; }
};

TEST_F(PacedMemoryList, EveryLineShowsWhatTheRadioHoldsAndAKeyDoesNotWaitForTheRead) {
  const int mrBefore = countOf("MR");
  const std::string vfoB = pelta->text(12, 14, 9);
  pelta->send("L");
  ASSERT_TRUE(until([&] { return message().starts_with("Reading memories "); })) << pelta->dump();
  EXPECT_TRUE(until([&] { return pelta->text(25, 2, 12) == "ENTER=Select"; })) << pelta->dump();

  // B during the read: the radio hears it behind at most the query in flight, and the status
  // box shows VFO B while the read is still under way.
  const std::size_t typedAt = radio->commands().size();
  pelta->send("b");
  ASSERT_TRUE(until([&] { return pelta->text(7, 27, 9) == vfoB; })) << pelta->dump();
  EXPECT_TRUE(message().starts_with("Reading memories ")) << "the read was over first";
  const auto log = radio->commands();
  const auto fn = std::find(log.begin() + typedAt, log.end(), "FN1;");
  ASSERT_NE(fn, log.end());
  EXPECT_LE(std::count_if(log.begin() + typedAt, fn, [](auto& s) { return s.starts_with("MR"); }),
            1);

  ASSERT_TRUE(until([&] { return readDone(); }, 30s)) << pelta->dump();
  pelta->send(kHome);
  ASSERT_TRUE(until([&] { return line(10).starts_with("\x10 00"); })) << pelta->dump();
  for (int top = 0;; top = std::min(top + 11, 89)) {
    pelta->send(top == 0 ? kHome : k::kPgDn);
    auto rowOf = [](int i) { return i < 4 ? 10 + i : 13 + i; };
    // The page is drawn whole before it is checked (the terminal gets it in pieces).
    until([&] {
      for (int i = 0; i < 11; ++i) {
        if (entry(rowOf(i)) != expectedLine(top + i, channels[top + i])) return false;
      }
      return true;
    });
    for (int i = 0; i < 11; ++i) {
      EXPECT_EQ(entry(rowOf(i)), expectedLine(top + i, channels[top + i]))
          << "row " << rowOf(i) << "\n"
          << pelta->dump();
    }
    if (top == 89) break;
  }

  // Closed and opened again: the panel's rows come back, and nothing more is read.
  pelta->send(k::kEsc);
  ASSERT_TRUE(until([&] {
    return pelta->text(11, 3, 5) == "VFO A" && pelta->text(25, 1, 10) == " F1 = Help" &&
           idleFor(300ms);
  })) << pelta->dump();
  const int mrRead = countOf("MR");
  EXPECT_GE(mrRead - mrBefore, 109) << "every half once";
  pelta->send("L");
  ASSERT_TRUE(until([&] { return line(10).size() > 4 && idleFor(500ms); })) << pelta->dump();
  EXPECT_EQ(countOf("MR"), mrRead);
}

TEST_F(MemoryList, ATildeInTheFileNameIsTheHomeFolder) {
  openAndRead();
  pelta->send("S");
  ASSERT_TRUE(until([&] { return message().starts_with("Save to [memories-"); })) << pelta->dump();
  pelta->send("~/m.csv\r");
  const std::string saved = pelta->home() + "/m.csv";
  ASSERT_TRUE(until([&] { return message().starts_with("Saved "); }, 30s)) << pelta->dump();
  EXPECT_TRUE(message().ends_with(" to " + saved)) << message();
  std::ifstream in(saved);
  std::string header;
  std::getline(in, header);
  EXPECT_TRUE(header.starts_with("Location,Name,Frequency")) << header;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/~")) << "a folder named ~ was made";
}

TEST_F(MemoryList, StoreLockoutARejectedWriteAndSelect) {
  const int selectsBefore = countOf("FN0;");
  pelta->send("a");
  ASSERT_TRUE(until([&] { return countOf("FN0;") > selectsBefore && idleFor(300ms); }))
      << pelta->dump();
  const std::string vfoA = pelta->text(7, 27, 9), modeA = pelta->text(8, 27, 3);
  const long long hzA =
      std::atoll((vfoA.substr(0, 2) + vfoA.substr(3, 3) + vfoA.substr(7, 2)).c_str()) * 10;
  const std::string half = std::to_string(hzA) + " " + std::to_string(modeDigit(modeA));
  openAndRead();

  // 11 is empty: stored at once.
  pelta->send(kHome);
  for (int i = 0; i < 11; ++i) pelta->send(k::kDown);
  const std::string stored = " " + vfoA + "  " + modeA;
  // The read goes on past the lines in sight: 11 must have been read (empty) before W.
  ASSERT_TRUE(until([&] { return line(23) == "\x10 11  ---"; })) << pelta->dump();
  key("w", 23, "\x10 11  " + trimmed(stored));
  ASSERT_TRUE(until([&] {
    return memoryNow().find("11 rx " + half + " 0\n") != std::string::npos;
  })) << memoryNow();

  // 10 is used: asked first; N leaves it, Y stores.
  pelta->send(k::kUp);
  ASSERT_TRUE(until([&] { return line(22).starts_with("\x10 10"); }));
  pelta->send("W");
  const std::string question = "Channel 10 holds " + freqText(channels[10].rx.hz) + " " +
                               trimmed(modeText(channels[10].rx.mode)) + ": overwrite? (Y/N)";
  ASSERT_TRUE(until([&] { return message() == question; })) << message();
  pelta->send("n");
  ASSERT_TRUE(until([&] { return message().empty() && idleFor(300ms); }));
  EXPECT_EQ(countOf("MW"), 1);
  pelta->send("w");
  ASSERT_TRUE(until([&] { return message().ends_with("(Y/N)"); }));
  key("y", 22, "\x10 10  " + trimmed(stored));
  EXPECT_EQ(countOf("MW"), 2);

  // X: locked out and back, as the radio keeps it.
  key("x", 22, "\x10 10  " + stored + "  LOCKOUT");
  ASSERT_TRUE(until([&] {
    return memoryNow().find("10 rx " + half + " 1\n") != std::string::npos;
  })) << memoryNow();
  key("x", 22, "\x10 10  " + trimmed(stored));
  ASSERT_TRUE(until([&] {
    return memoryNow().find("10 rx " + half + " 0\n") != std::string::npos;
  })) << memoryNow();

  // A write the radio refuses: the usual notice, and the line shows what the radio still holds.
  relay->rejectWrites = true;
  pelta->send(k::kDown);
  pelta->send(k::kDown);
  ASSERT_TRUE(until([&] {
    return line(23).starts_with("\x10 12") && line(23).find("...") == std::string::npos;
  })) << pelta->dump();
  pelta->send("w");
  ASSERT_TRUE(until([&] { return message().ends_with("(Y/N)"); }));
  pelta->send("y");
  ASSERT_TRUE(until([&] { return message().starts_with("Bad command: MW"); })) << pelta->dump();
  EXPECT_EQ(relay->rejected, 1);
  relay->rejectWrites = false;
  pelta->send(k::kEsc);
  ASSERT_TRUE(until([&] { return message().empty() && idleFor(300ms); })) << pelta->dump();
  EXPECT_EQ(line(23), "\x10 " + expectedLine(12, channels[12]));

  // Enter: channel 12 in memory mode, the list closed.
  pelta->send(k::kEnter);
  ASSERT_TRUE(until([&] {
    return pelta->text(13, 3, 8) == "MEMORY12" && pelta->text(25, 1, 10) == " F1 = Help" &&
           pelta->text(7, 27, 9) == freqText(channels[12].rx.hz) && idleFor(300ms);
  })) << pelta->dump();

  // In memory mode there is no VFO to store.
  pelta->send("L");
  ASSERT_TRUE(until([&] { return line(10).size() > 4; }));
  pelta->send("w");
  ASSERT_TRUE(until([&] { return message() == "Select VFO A or B first"; })) << pelta->dump();
  pelta->send(k::kEsc);
  ASSERT_TRUE(until([&] { return pelta->text(11, 3, 5) == "VFO A"; })) << pelta->dump();
  EXPECT_EQ(leaveWithEscEsc(*pelta), 0);
}

/// A file of 30 channels, 10 to 39, none of them as the radio holds them: (n - 9) MHz USB.
std::string thirtyChannelFile() {
  std::string file =
      "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
      "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\r\n";
  for (int c = 10; c < 40; ++c) {
    file += std::to_string(c) + ",," + std::to_string(c - 9) +
            ".000000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,,,,,\r\n";
  }
  return file;
}

/// A line the load writes to channel `n` of the radio's file.
std::string loadedLine(int n) {
  return two(n) + " rx " + std::to_string((n - 9) * 1000000LL) + " 2 0\n";
}

/// One loopback connection to pelta's rigctld server.
class ServerConnection {
 public:
  explicit ServerConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connected_ = connectLoopback(fd_, port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~ServerConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& line) { ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL); }
  /// What came so far.
  const std::string& received() {
    char buf[512];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) received_.append(buf, n);
    return received_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

/// The list at 4800 baud with a client on the shared-radio server and the radio's dial turned
/// every second meanwhile.
class PacedMemoryListLoad : public MemoryList {
 protected:
  PacedMemoryListLoad() {
    paced = true;
    serverPort = freePort();
    radioArgs = {"--front-panel", "1", "--state", dir.path() + "/state"};
  }
  std::string report() const {
    std::ifstream in(dir.path() + "/state");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  /// The status box shows the frequency and mode of radiosim's report now.
  bool boxShowsReport() const {
    const std::string r = report();
    if (r.size() != 38) return false;
    return pelta->text(7, 27, 9) == freqText(std::stoll(r.substr(2, 11))) &&
           pelta->text(8, 27, 3) == modeText(r[29] - '0');
  }
  /// O with l.csv, the question answered Y: the writes begin.
  void startLoad() {
    dir.write("l.csv", thirtyChannelFile());
    pelta->send("L");
    ASSERT_TRUE(until([&] { return pelta->text(25, 2, 12) == "ENTER=Select"; })) << pelta->dump();
    pelta->send("O");
    ASSERT_TRUE(until([&] { return message().starts_with("Load from [memories-"); }))
        << pelta->dump();
    pelta->send("l.csv\r");
    ASSERT_TRUE(until(
        [&] { return message() == "30 channels differ from l.csv. Write 30 channels? (Y/N)"; },
        40s))
        << pelta->dump();
    EXPECT_EQ(countOf("MW"), 0);
    pelta->send("y");
    ASSERT_TRUE(until([&] { return countOf("MW") >= 2; })) << pelta->dump();
  }
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().starts_with("l.backup-"))
        out.push_back(e.path().filename().string());
    }
    return out;
  }
};

TEST_F(PacedMemoryListLoad, KeysAClientAndTheRadioAreServedWhileEveryChannelIsWritten) {
  startLoad();
  // Enter would select a channel and close the list: during the load it waits.
  pelta->send(k::kEnter);
  ASSERT_TRUE(until([&] { return message().starts_with("Wait: writing memories "); }))
      << pelta->dump();
  EXPECT_EQ(pelta->text(25, 2, 12), "ENTER=Select") << "the list is up";

  // A client's write is confirmed by a pass, as on an idle radio.
  ServerConnection client(serverPort);
  ASSERT_TRUE(client.connected());
  client.send("F 14100000\n");
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(until([&] { return client.received().find('\n') != std::string::npos; }, 3s))
      << "no answer within 3 s\n"
      << pelta->dump();
  EXPECT_EQ(client.received(), "RPRT 0\n");
  const auto answeredIn = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  EXPECT_LT(countOf("MW"), 30) << "answered only after the load (" << answeredIn.count() << " ms)";

  // A change at the radio's controls reaches the status box while the writes go on.
  const std::string before = report();
  ASSERT_TRUE(until([&] { return report() != before && report().size() == 38; }, 3s));
  EXPECT_LT(countOf("MW"), 30) << "the radio changed only after the load";
  EXPECT_TRUE(until([&] { return boxShowsReport(); }, 3s)) << report() << "\n" << pelta->dump();

  ASSERT_TRUE(
      until([&] { return message().starts_with("Wrote 30 channels; backup l.backup-"); }, 30s))
      << pelta->dump();
  // Every channel written once and read back once, after its write.
  const std::vector<std::string> log = radio->commands();
  const std::string held = memoryNow();
  for (int n = 10; n < 40; ++n) {
    SCOPED_TRACE(n);
    EXPECT_NE(held.find(loadedLine(n)), std::string::npos);
    const auto write = std::find_if(log.begin(), log.end(), [&](const std::string& c) {
      return c.starts_with("MW0 " + two(n));
    });
    ASSERT_NE(write, log.end());
    EXPECT_EQ(std::count(write, log.end(), "MR00" + two(n) + ";"), 1);
  }
  EXPECT_EQ(countOf("MW"), 30);
  EXPECT_EQ(pelta->text(25, 2, 12), "ENTER=Select") << "the list is still up after the Enter";
}

TEST_F(PacedMemoryListLoad, EscThenYStopsTheLoadNamingWhatWasWrittenAndTheBackup) {
  startLoad();
  pelta->send(k::kEsc);
  ASSERT_TRUE(until([&] {
    return message() == "Stop the load? Channels written so far stay written (Y/N)";
  })) << pelta->dump();
  pelta->send("y");
  ASSERT_TRUE(until([&] { return message().starts_with("The load was stopped: wrote 10"); }, 10s))
      << pelta->dump();
  const int writes = countOf("MW");
  ASSERT_LT(writes, 30);
  const std::vector<std::string> saved = backups();
  ASSERT_EQ(saved.size(), 1u);
  const std::string last = two(10 + writes - 1);
  EXPECT_EQ(message(), "The load was stopped: wrote " +
                           (writes == 1 ? std::string("10") : "10-" + last) + "; backup " +
                           saved[0]);
  // What was written holds; the rest is as it was, and nothing more goes out.
  const std::string held = memoryNow();
  for (int n = 10; n < 10 + writes; ++n) EXPECT_NE(held.find(loadedLine(n)), std::string::npos);
  EXPECT_EQ(held.find(loadedLine(10 + writes)), std::string::npos);
  ASSERT_TRUE(until([&] { return idleFor(500ms); }));
  EXPECT_EQ(countOf("MW"), writes);

  // A signal during a load: the terminal put back, then what was written and the backup named.
  pelta->send("O");
  ASSERT_TRUE(until([&] { return message().starts_with("Load from [memories-"); }));
  pelta->send("l.csv\r");
  ASSERT_TRUE(until([&] { return message().ends_with("? (Y/N)"); }, 40s)) << pelta->dump();
  pelta->send("y");
  ASSERT_TRUE(until([&] { return countOf("MW") >= writes + 2; })) << pelta->dump();
  pelta->kill(SIGTERM);
  EXPECT_EQ(pelta->waitExit(), 128 + SIGTERM);
  const std::string& out = pelta->output();
  EXPECT_NE(out.find("pelta: stopped by a signal; written: " + two(10 + writes)), std::string::npos)
      << out.substr(out.size() > 400 ? out.size() - 400 : 0);
  EXPECT_NE(out.find("; the radio's memories before the load are in l.backup-"), std::string::npos);
}

}  // namespace
}  // namespace e2e
