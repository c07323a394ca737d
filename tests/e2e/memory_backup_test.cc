// The memory backup and restore end to end: `pelta --save-memories` and `--load-memories`
// against radiosim with a memory file of its own, run with no terminal (stdout and stderr on
// pipes) unless a test puts stderr on a pseudo-terminal. What the radio was sent is read from
// radiosim's command log, what it holds from its memory file, and a saved file is read back by
// CHIRP's own CSV reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/child_process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// What one run of pelta printed and how it ended.
struct Outcome {
  int status = -1;  ///< exit status, 128 + signal, or -1 when it did not end in time
  std::string out, err;
};

/// Runs pelta with `args` in `dir`, stdin from /dev/null, stdout on a pipe, stderr on a pipe or
/// (with `stderrTerminal`) on a pseudo-terminal, in a session of its own with no controlling
/// terminal and places of its own for its settings. Waits for it to end; sends it
/// `interruptSignal` once `interruptWhen` (looked at as it runs) holds.
Outcome runPelta(const TempDir& dir, const std::vector<std::string>& args,
                 bool stderrTerminal = false, const std::function<bool()>& interruptWhen = {},
                 Millis deadline = Millis(60000), int interruptSignal = SIGINT) {
  SanitizerLogs logs("pelta");
  const OwnSettingsPlaces places;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  std::string slave;
  if (stderrTerminal) {
    err[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (err[0] < 0 || ::grantpt(err[0]) != 0 || ::unlockpt(err[0]) != 0)
      throw std::runtime_error("posix_openpt");
    slave = ::ptsname(err[0]);
    err[1] = -1;
  } else if (::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2");
  }
  std::vector<std::string> argv = {"pelta"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    pelta::testing::dieWithParent(parent);
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int errFd = stderrTerminal ? ::open(slave.c_str(), O_RDWR | O_NOCTTY) : err[1];
    if (in < 0 || errFd < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(errFd, 2);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    logs.applyInChild();
    places.applyInChild();
    std::vector<char*> list;
    for (std::string& a : argv) list.push_back(a.data());
    list.push_back(nullptr);
    ::execv(PELTA_BINARY, list.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  Outcome run;
  const auto end = Clock::now() + deadline;
  bool outOpen = true, errOpen = true;
  bool interrupted = false;
  while ((outOpen || errOpen) && Clock::now() < end) {
    if (interruptWhen && !interrupted && interruptWhen()) {
      ::kill(pid, interruptSignal);
      interrupted = true;
    }
    pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (::poll(p, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (i == 0 ? outOpen : errOpen) = false;  // end of file, or EIO once the pty's slave is gone
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int st = 0;
  if (outOpen || errOpen) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
    ADD_FAILURE() << "pelta did not end within " << deadline.count() << " ms";
    return run;
  }
  ::waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  const std::string reports = logs.reports();
  EXPECT_EQ(reports, "") << "pelta's sanitizer report";
  return run;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Runs CHIRP's generic CSV reader on `file`; its channel lines (exit status 1 and the
/// complaints when it finds fault, or when CHIRP is missing).
std::string chirpReads(const std::string& file, int& status) {
  const pelta::testing::ProgramRun run = pelta::testing::runProgram(
      {"/usr/bin/python3", PELTA_SOURCE_DIR "/tests/chirp/read_csv.py", file}, Millis(60000),
      pelta::testing::ErrorOutput::kWithOutput);
  status = run.status;
  return run.out;
}

/// The commands radiosim was sent that begin with `prefix`.
std::vector<std::string> sent(const RadioSim& radio, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& c : radio.commands()) {
    if (c.starts_with(prefix)) out.push_back(c);
  }
  return out;
}

/// What the job of the run that began at `from` sent: the commands after its own identity
/// query (the program's start-up asks the radio first, switches its reports on and shows a
/// pass).
std::vector<std::string> sentByJob(const RadioSim& radio, std::size_t from = 0) {
  const std::vector<std::string> c = radio.commands();
  std::vector<std::string> out;
  int ids = 0;
  for (std::size_t i = from; i < c.size(); ++i) {
    if (ids == 2) out.push_back(c[i]);
    if (c[i] == "ID;" && ids < 2) ++ids;
  }
  return out;
}

/// The files in `dir` whose names begin with `start`.
std::vector<std::string> filesStarting(const TempDir& dir, const std::string& start) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(start)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

constexpr const char* kChirpCsvHeaderForTest =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

/// A file of 30 channels the prepared radio does not hold: 10 to 39, on 1 to 30 MHz USB.
std::string thirtyChannels() {
  std::string file = std::string(kChirpCsvHeaderForTest) + "\r\n";
  for (int c = 10; c < 40; ++c) {
    file += std::to_string(c) + ",," + std::to_string(c - 9) +
            ".000000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,,,,,\r\n";
  }
  return file;
}

// The radio's channels at the start of each test: every kind the file holds (a locked-out
// channel, narrow CW, FM, a split channel with its own mode, a simplex 90-99 locked out).
constexpr const char* kRadioMemory =
    "00 rx 3700000 1 0\n"
    "01 rx 7040000 3 1\n"
    "02 rx 14250000 2 0\n"
    "47 rx 29600000 4 0\n"
    "89 rx 10106000 7 0\n"
    "95 rx 14195000 2 0\n"
    "95 tx 14295000 3 0\n"
    "99 rx 28500000 4 1\n"
    "99 tx 28500000 4 1\n";

constexpr const char* kChirpSees =
    "00 3700000 - 0 LSB - -\n"
    "01 7040000 - 0 CW S -\n"
    "02 14250000 - 0 USB - -\n"
    "47 29600000 - 0 FM - -\n"
    "89 10106000 - 0 NCW - -\n"
    "95 14195000 split 14295000 USB - tx-mode=CW\n"
    "99 28500000 - 0 FM S -\n";

constexpr const char* kEveryState =
    "00 rx 100000 1 0\n"
    "01 rx 3700001 1 1\n"
    "02 rx 7040005 3 0\n"
    "03 rx 14250000 2 1\n"
    "04 rx 29600000 4 0\n"
    "05 rx 9999999 5 0\n"
    "06 rx 14085003 6 0\n"
    "07 rx 30000000 7 1\n"
    "89 rx 10106000 7 0\n"
    "90 rx 14195000 2 0\n"
    "90 tx 14295007 3 0\n"
    "91 rx 21074001 2 1\n"
    "91 tx 21074001 6 1\n"
    "92 rx 7100000 1 0\n"
    "92 tx 3700000 5 0\n"
    "93 tx 14100000 3 0\n"
    "94 rx 28500000 4 0\n"
    "95 rx 14000091 2 0\n"
    "95 tx 14100091 3 0\n"
    "99 rx 28500000 4 1\n"
    "99 tx 28500000 4 1\n";

class MemoryBackupTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("mem.txt", kRadioMemory); }
  /// radiosim on the prepared channels, and a PELTA.PRM naming it.
  void startRadio(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--memory", dir.path() + "/mem.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    radio = std::make_unique<RadioSim>(dir, args);
    dir.write("PELTA.PRM", parameterFile("N0CALL", radio->linkPath()));
  }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  /// The channels saved now, as the file holds them.
  std::string saved() {
    const Outcome run = runPelta(dir, {"--save-memories", "now.csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    return readFile(path("now.csv"));
  }

  TempDir dir;
  std::unique_ptr<RadioSim> radio;
};

TEST_F(MemoryBackupTest, SaveWritesEveryChannelThatChirpReadsBack) {
  startRadio();
  dir.write("m.csv", "an earlier file\n");
  const Outcome run = runPelta(dir, {"--save-memories", "m.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Saved 7 channels (93 empty) to m.csv\n");
  EXPECT_EQ(run.err, "");  // no terminal: no progress line
  int status = -1;
  EXPECT_EQ(chirpReads(path("m.csv"), status), kChirpSees);
  EXPECT_EQ(status, 0);
  // The program's start-up, then the job's identity and every half once: 100 receive halves and
  // the transmit halves of 90-99.
  const std::vector<std::string> commands = radio->commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), "ID;");
  const std::vector<std::string> job = sentByJob(*radio);
  EXPECT_EQ(job.size(), 110u);
  EXPECT_EQ(std::count_if(job.begin(), job.end(), [](auto& c) { return c.starts_with("MR"); }),
            110);
  EXPECT_EQ(filesStarting(dir, "m.csv"), std::vector<std::string>{"m.csv"});  // nothing left over
}

TEST_F(MemoryBackupTest, ASaveThatFailsLeavesTheEarlierFileAsItWas) {
  startRadio({"--silent"});
  dir.write("m.csv", "an earlier file\n");
  const Outcome run = runPelta(dir, {"--save-memories", "m.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "pelta: the radio on " + radio->linkPath() +
                         " does not answer; m.csv was not written\n");
  EXPECT_EQ(readFile(path("m.csv")), "an earlier file\n");
  EXPECT_EQ(filesStarting(dir, "m.csv"), std::vector<std::string>{"m.csv"});
}

TEST_F(MemoryBackupTest, LoadWritesOnlyTheChannelsThatDifferAndReadsEachBack) {
  startRadio();
  const std::string before = saved();
  // 02 another frequency, 12 new (a row of its own, though the header names it empty), 95
  // transmits USB (its comment gone), 99 no longer locked out; 47's row is taken out, so it is
  // not in the file and stays as it is.
  std::string file = before;
  auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = file.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    file.replace(at, from.size(), to);
  };
  replace("2,,14.250000", "2,,14.260000");
  replace("47,,29.600000,,0.000000,,88.5,88.5,023,NN,FM,5.00,,,,,,,\r\n", "");
  replace("tx-mode=CW", "");
  replace("FM,5.00,S,", "FM,5.00,,");
  file += "12,,7.074000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,,,,,\r\n";
  dir.write("l.csv", file);
  const std::size_t sentBefore = radio->commands().size();

  const Outcome run = runPelta(dir, {"--load-memories", "l.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> backups = filesStarting(dir, "l.backup-");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readFile(path(backups[0])), before);  // what the radio held, saved before any write
  EXPECT_EQ(run.out, "Backup of the radio's memories: " + backups[0] +
                         "\n"
                         "Loaded l.csv: wrote 4 channels (02 12 95 99), 3 unchanged (00-01 89), "
                         "92 empty as in the file, 1 not in the file left as they are\n");
  // After the job's identity and the read of every half: each write, then its read-back once.
  std::vector<std::string> commands = sentByJob(*radio, sentBefore);
  ASSERT_GE(commands.size(), 110u);
  commands.erase(commands.begin(), commands.begin() + 110);
  EXPECT_EQ(commands, (std::vector<std::string>{"MW0 020001426000020    ;", "MR0002;",
                                                "MW0 120000707400020    ;", "MR0012;",
                                                "MW1 950001429500020    ;", "MR0095;", "MR1095;",
                                                "MW0 990002850000040    ;", "MR0099;", "MR1099;"}));
  EXPECT_NE(readFile(path("mem.txt")).find("\n47 rx 29600000 4 0\n"), std::string::npos);
  saved();
  int status = -1;
  EXPECT_EQ(chirpReads(path("now.csv"), status),
            "00 3700000 - 0 LSB - -\n"
            "01 7040000 - 0 CW S -\n"
            "02 14260000 - 0 USB - -\n"
            "12 7074000 - 0 USB - -\n"
            "47 29600000 - 0 FM - -\n"
            "89 10106000 - 0 NCW - -\n"
            "95 14195000 split 14295000 USB - -\n"
            "99 28500000 - 0 FM - -\n");
}

TEST_F(MemoryBackupTest, LoadOfTheRadiosOwnChannelsWritesNothing) {
  struct Case {
    const char* what;
    std::string memory;  ///< what the radio holds
    const char* said;
  };
  const Case cases[] = {
      {"the prepared channels", kRadioMemory,
       "same.csv matches the radio: nothing written (7 channels unchanged, 93 empty as in the "
       "file)\n"},
      // 96 holds its receive half alone (stored from the front panel, say): an empty transmit
      // half, saved as a channel without a split.
      {"a split channel holding one half", std::string(kRadioMemory) + "96 rx 14074000 2 0\n",
       "same.csv matches the radio: nothing written (8 channels unchanged, 92 empty as in the "
       "file)\n"},
      // Every mode on both halves, split channels of each kind, frequencies off the 10 Hz step
      // on both halves, the range's ends, and a transmit half with an empty receive half (an
      // empty channel).
      {"every mode, the split channels and values off the step", kEveryState,
       "same.csv matches the radio: nothing written (15 channels unchanged, 85 empty as in the "
       "file)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("mem.txt", c.memory);
    startRadio();
    dir.write("same.csv", saved());
    const std::size_t sentBefore = radio->commands().size();
    const Outcome run = runPelta(dir, {"--load-memories", "same.csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.said);
    EXPECT_EQ(sentByJob(*radio, sentBefore).size(), 110u);  // the read alone
    EXPECT_TRUE(sent(*radio, "MW").empty());
    EXPECT_TRUE(filesStarting(dir, "same.backup-").empty());
    radio.reset();
  }
}

TEST_F(MemoryBackupTest, AFileWithErrorsIsNamedLineByLineAndNothingIsWritten) {
  startRadio();
  dir.write("bad.csv",
            "Location,Name,Frequency,Duplex,Offset,Mode,Skip\n"
            "2,,14.260000,,0,USB,\n"
            "3,,99.000000,,0,USB,\n"
            "4,,7.1,,0,XYZ,\n"
            "5,,7.2,split,7.3,LSB,\n"
            "100,,7.2,,0,LSB,\n"
            "2,,7.0,,0,CW,Q\n");
  const Outcome run = runPelta(dir, {"--load-memories", "bad.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "bad.csv:3: column Frequency: 99.000000 MHz is outside the TS-440S's 0.1-30 MHz\n"
            "bad.csv:4: column Mode: XYZ is not a mode of the TS-440S (LSB USB CW NCW FM AM RTTY)\n"
            "bad.csv:5: column Duplex: split needs a channel 90-99\n"
            "bad.csv:6: column Location: 100 is not a channel 0-99\n"
            "bad.csv:7: column Skip: Q cannot be stored (S locks a channel out, or empty)\n"
            "bad.csv:7: column Location: channel 2 is also on line 2\n"
            "pelta: bad.csv was not loaded: 6 errors; nothing was written\n");
  EXPECT_TRUE(sent(*radio, "MW").empty());
  EXPECT_TRUE(sentByJob(*radio).empty());  // checked before the radio is read
  EXPECT_TRUE(filesStarting(dir, "bad.backup-").empty());
}

TEST_F(MemoryBackupTest, ARadioFallingSilentMidLoadStopsWithTheBackupNamed) {
  startRadio({"--pace"});
  dir.write("l.csv", thirtyChannels());
  // The radio goes silent (stopped where it is) once it has taken the first writes of the 30.
  const Outcome run = runPelta(dir, {"--load-memories", "l.csv"}, false, [&] {
    if (sent(*radio, "MW").size() >= 3) radio->freeze();
    return false;  // pelta is not interrupted: it finds the radio silent
  });
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> backups = filesStarting(dir, "l.backup-");
  ASSERT_EQ(backups.size(), 1u) << run.out << run.err;
  EXPECT_EQ(run.out, "Backup of the radio's memories: " + backups[0] + "\n");
  EXPECT_NE(run.err.find("pelta: the radio stopped answering; written: 10-"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("; the radio's memories before the load are in " + backups[0] + "\n"),
            std::string::npos)
      << run.err;
  const std::size_t writes = sent(*radio, "MW").size();
  EXPECT_GT(writes, 0u);
  EXPECT_LT(writes, 30u);
  // The backup holds what the radio held before the load.
  int status = -1;
  EXPECT_EQ(chirpReads(path(backups[0]), status), kChirpSees);
}

TEST_F(MemoryBackupTest, ASignalMidLoadEndsItSayingWhatWasWritten) {
  startRadio({"--pace"});
  dir.write("l.csv", thirtyChannels());
  const Outcome run = runPelta(dir, {"--load-memories", "l.csv"}, false,
                               [&] { return sent(*radio, "MW").size() >= 3; });
  EXPECT_EQ(run.status, 130);
  const std::vector<std::string> backups = filesStarting(dir, "l.backup-");
  ASSERT_EQ(backups.size(), 1u) << run.out << run.err;
  EXPECT_NE(run.err.find("pelta: stopped by a signal; written: 10-"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; the radio's memories before the load are in " + backups[0] + "\n"),
            std::string::npos)
      << run.err;
}

/// The halves radiosim's memory file lists (it is an exact image of what the radio holds), one a
/// line, without its comment lines.
std::vector<std::string> halvesIn(const std::string& memoryFile) {
  std::vector<std::string> out;
  std::istringstream in(memoryFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

TEST_F(MemoryBackupTest, TheBackupOfALoadEndedPartWayPutsEveryChannelBackAsItWas) {
  // The load changes 00 and 01 and stores 10-39, which were empty; it is ended part way by
  // SIGKILL (nothing of pelta's own runs) or by SIGTERM. Loading the backup it made first gives
  // the radio back every channel, channel by channel, the empty ones emptied again.
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig == SIGKILL ? "SIGKILL" : "SIGTERM");
    startRadio({"--pace"});
    const std::vector<std::string> before = halvesIn(kRadioMemory);
    std::string file = thirtyChannels();
    file += "0,,3.800000,,0.000000,,88.5,88.5,023,NN,LSB,5.00,,,,,,\r\n";
    file += "1,,7.050000,,0.000000,,88.5,88.5,023,NN,CW,5.00,,,,,,\r\n";
    dir.write("l.csv", file);
    // radiosim's log goes on from the run before.
    const std::size_t earlier = sent(*radio, "MW").size();
    auto writesSince = [&](std::size_t from) {
      std::vector<std::string> w = sent(*radio, "MW");
      w.erase(w.begin(), w.begin() + static_cast<long>(std::min(from, w.size())));
      return w;
    };
    const Outcome ended = runPelta(
        dir, {"--load-memories", "l.csv"}, false, [&] { return writesSince(earlier).size() >= 6; },
        Millis(60000), sig);
    EXPECT_EQ(ended.status, 128 + sig) << ended.err;
    const std::vector<std::string> backups = filesStarting(dir, "l.backup-");
    ASSERT_EQ(backups.size(), 1u) << ended.out << ended.err;
    const std::vector<std::string> broken = halvesIn(readFile(path("mem.txt")));
    ASSERT_NE(broken, before) << "the load ended before it changed anything";
    const std::size_t loadWrites = writesSince(earlier).size();
    EXPECT_LT(loadWrites, 32u) << "the load was not ended part way";
    EXPECT_NE(std::find(broken.begin(), broken.end(), "10 rx 1000000 2 0"), broken.end());

    const Outcome restored = runPelta(dir, {"--load-memories", backups[0]});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(halvesIn(readFile(path("mem.txt"))), before) << restored.out;
    // Channel 10 was emptied again; 39, which the broken load never reached, was not written.
    const std::vector<std::string> writes = writesSince(earlier + loadWrites);
    EXPECT_NE(std::find(writes.begin(), writes.end(), "MW0 100000000000000    ;"), writes.end());
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(),
                             [](const std::string& w) { return w.starts_with("MW0 39"); }));
    EXPECT_EQ(restored.out.find("not in the file"), std::string::npos) << restored.out;

    radio.reset();
    for (const std::string& name : filesStarting(dir, "l.")) fs::remove(path(name));
    dir.write("mem.txt", kRadioMemory);
  }
}

TEST_F(MemoryBackupTest, AChannelTheRadioDoesNotEmptyIsNamedAtTheEnd) {
  // A radio that takes no write emptying channel 47 (as one without a way to empty a channel):
  // the file names 46 and 47 empty; 46 is, 47 is written twice and then named.
  startRadio({"--reject", "MW0 470000000000000"});
  dir.write("e.csv", std::string(kChirpCsvHeaderForTest) + ",Empty: 46-47\r\n");
  const Outcome run = runPelta(dir, {"--load-memories", "e.csv"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> backups = filesStarting(dir, "e.backup-");
  ASSERT_EQ(backups.size(), 1u) << run.out << run.err;
  EXPECT_EQ(run.err, "pelta: channel 47 reads back as 29.600000 MHz FM, not empty\n");
  EXPECT_EQ(run.out, "Backup of the radio's memories: " + backups[0] +
                         "\n"
                         "Loaded e.csv: wrote 0 channels, 0 unchanged, 1 empty as in the file, 98 "
                         "not in the file left as they are; 1 failed (47) (the radio's memories "
                         "before the load are in " +
                         backups[0] + ")\n");
  EXPECT_EQ(sent(*radio, "MW"), (std::vector<std::string>(2, "MW0 470000000000000    ;")));
}

TEST_F(MemoryBackupTest, APortInUseIsNamedAndNothingIsSent) {
  startRadio();
  const std::string expected =
      "pelta: " + radio->linkPath() + " is locked by another program; m.csv was not written\n";
  {
    // Another program holding the port as serial tools do.
    const int fd = ::open(radio->linkPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const Outcome run = runPelta(dir, {"--save-memories", "m.csv"});
    ::close(fd);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, expected);
  }
  {
    // pelta itself running on the radio.
    PeltaProcess screen(dir, {});
    ASSERT_TRUE(screen.waitFor([&] { return !sent(*radio, "AI1;").empty(); }));
    const std::size_t sentBefore = radio->commands().size();
    const Outcome run = runPelta(dir, {"--save-memories", "m.csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, expected);
    screen.pump(Millis(100));
    EXPECT_EQ(sent(*radio, "ID;").size(), 1u);  // the running pelta's own, no second
    EXPECT_GE(radio->commands().size(), sentBefore);
    EXPECT_EQ(leaveWithEscEsc(screen), 0);
  }
  EXPECT_FALSE(fs::exists(path("m.csv")));
}

TEST_F(MemoryBackupTest, ProgressShowsOnATerminalAsTheChannelsGo) {
  startRadio();
  dir.write("l.csv", std::string(kChirpCsvHeaderForTest) +
                         "\r\n33,,7.100000,,0.000000,,88.5,88.5,023,NN,LSB,5.00,,,,,,\r\n");
  const Outcome run = runPelta(dir, {"--load-memories", "l.csv"}, true);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* line :
       {"\rReading memories [          ] 0/100", "\rReading memories [#######   ] 70/100",
        "\rReading memories [##########] 100/100\r\n", "\rWriting memories [          ] 0/1",
        "\rWriting memories [##########] 1/1\r\n"}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << " in " << run.err;
  }
}

TEST_F(MemoryBackupTest, TheMemoryListSavesWithSAndLoadsWithOWhileKeysGoOn) {
  startRadio({"--pace"});
  PeltaProcess p(dir, {});
  ASSERT_TRUE(p.waitFor([&] { return !sent(*radio, "AI1;").empty(); }));
  p.send("L");
  ASSERT_TRUE(
      p.waitFor([&] { return sent(*radio, "MR").size() >= 109 && !p.screenContains("Reading"); },
                Millis(30000)))
      << p.dump();
  const std::size_t readBefore = sent(*radio, "MR").size();

  // S: the name asked for, then every channel read again; a key typed meanwhile goes out at once.
  p.send("S");
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains("Save to [memories-"); })) << p.dump();
  p.send("m.csv\r");
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains("Reading memories"); })) << p.dump();
  p.send("B");
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains("Saved 7 channels (93 empty) to m.csv"); },
                        Millis(30000)))
      << p.dump();
  const std::vector<std::string> commands = radio->commands();
  const auto b = std::find(commands.begin(), commands.end(), "FN1;");
  ASSERT_NE(b, commands.end());
  // B went out early in the read, not after it.
  EXPECT_GT(std::count_if(b, commands.end(), [](const auto& c) { return c.starts_with("MR"); }),
            50);
  EXPECT_GE(sent(*radio, "MR").size(), readBefore + 110);
  int status = -1;
  EXPECT_EQ(chirpReads(path("m.csv"), status), kChirpSees);

  // O: how many channels differ, the question, then only those written.
  std::string file = readFile(path("m.csv"));
  file.replace(file.find("2,,14.250000"), 12, "2,,14.260000");
  file.replace(file.find("89,,10.106000"), 13, "89,,10.107000");
  dir.write("l.csv", file);
  p.send("O");
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains("Load from [memories-"); })) << p.dump();
  p.send("l.csv\r");
  ASSERT_TRUE(p.waitFor(
      [&] { return p.screenContains("2 channels differ from l.csv. Write 2 channels? (Y/N)"); },
      Millis(30000)))
      << p.dump();
  EXPECT_TRUE(sent(*radio, "MW").empty());
  p.send("y");
  ASSERT_TRUE(p.waitFor([&] { return p.screenContains("Wrote 2 channels; backup l.backup-"); },
                        Millis(30000)))
      << p.dump();
  EXPECT_EQ(sent(*radio, "MW"),
            (std::vector<std::string>{"MW0 020001426000020    ;", "MW0 890001010700070    ;"}));
  const std::vector<std::string> backups = filesStarting(dir, "l.backup-");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(chirpReads(path(backups[0]), status), kChirpSees);
  p.send(keys::kEsc);
  EXPECT_EQ(leaveWithEscEsc(p), 0);
}

TEST_F(MemoryBackupTest, BadArgumentsEndWithStatus2) {
  startRadio();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--save-memories"},
           {"--save-memories", "a.csv", "--load-memories", "b.csv"},
           {"--load-memories", "a.csv", "extra"}}) {
    const Outcome run = runPelta(dir, args);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_TRUE(radio->commands().empty());
  }
}

}  // namespace
}  // namespace e2e
