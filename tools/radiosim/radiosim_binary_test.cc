// The radiosim binary on its pty: the plain exchange, the symlink and log, and each fault option.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "radiosim/line_noise.h"
#include "radiosim/output_schedule.h"
#include "radiosim/sim_options.h"
#include "radiosim/sim_test_support.h"

namespace radiosim::testing {
namespace {

const milliseconds kDeadline(5000);

std::string linkTarget(const std::string& link) {
  char buf[256];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

/// "<seconds>.<six digits> " at the start of a log line.
bool hasTimestamp(const std::string& line) {
  const std::size_t point = line.find('.');
  if (point == 0 || point == std::string::npos || line.size() < point + 8 || line[point + 7] != ' ')
    return false;
  auto digits = [&](std::size_t from, std::size_t to) {
    return std::all_of(line.begin() + from, line.begin() + to,
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(0, point) && digits(point + 1, point + 7);
}

/// A running radiosim and the controller's end of its pty.
struct Attached {
  explicit Attached(const std::vector<std::string>& args) : sim(args) {
    path = sim.readLine().value_or("");
    if (!path.empty()) port = std::make_unique<Port>(path);
  }
  SimProcess sim;
  std::string path;
  std::unique_ptr<Port> port;
};

#define ATTACH(name, ...)          \
  Attached name({__VA_ARGS__});    \
  ASSERT_FALSE(name.path.empty()); \
  ASSERT_TRUE(name.port->ok())

TEST(RadiosimBinary, AnswersCommandsAndReportsAutomatically) {
  ATTACH(a);
  std::string got;
  a.port->write("ID;FA;\r");
  ASSERT_TRUE(a.port->readUntil("FA00014200000;", got, kDeadline)) << got;
  EXPECT_EQ(got, "ID004;FA00014200000;");
  got.clear();
  a.port->write("AI1;FN1;\r");
  ASSERT_TRUE(a.port->readUntil("01100    ;", got, kDeadline)) << got;
  EXPECT_EQ(got, "IF00014200000     +000000 0002000    ;IF00007050000     +000000 0001100    ;");
}

TEST(RadiosimBinary, CommandSplitAcrossWritesIsServedOnceComplete) {
  ATTACH(a);
  std::string got;
  a.port->write("FB0000");
  a.port->write("7123450;FB");
  a.port->write(";\r");
  ASSERT_TRUE(a.port->readUntil(";", got, kDeadline));
  EXPECT_EQ(got, "FB00007123450;");
}

TEST(RadiosimBinary, ModelOptionSetsTheIdentity) {
  ATTACH(a, "--model", "6");
  std::string got;
  a.port->write("ID;");
  ASSERT_TRUE(a.port->readUntil(";", got, kDeadline));
  EXPECT_EQ(got, "ID006;");
}

TEST(RadiosimBinary, LinkPointsAtThePtyAndGoesAtTermination) {
  const std::string link = tempPath("radio-link");
  const std::string log = tempPath("radio.log");
  ATTACH(a, "--link", link, "--log", log);
  EXPECT_EQ(linkTarget(link), a.path);
  Port viaLink(link);
  ASSERT_TRUE(viaLink.ok());
  std::string got;
  viaLink.write("ID;\rXX;\r\n\x1b;");
  ASSERT_TRUE(viaLink.readUntil("?;?;", got, kDeadline)) << got;
  EXPECT_EQ(a.sim.terminate(), 0);
  EXPECT_FALSE(exists(link));

  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_TRUE(hasTimestamp(line)) << line;
  EXPECT_TRUE(lines[0].ends_with(" ID;"));
  EXPECT_TRUE(lines[1].ends_with(" XX;"));
  EXPECT_TRUE(lines[2].ends_with(" \\x1b;"));  // control bytes logged readably
}

TEST(RadiosimBinary, SilentActsButAnswersNothing) {
  const std::string log = tempPath("silent.log");
  ATTACH(a, "--silent", "--log", log);
  a.port->write("AI1;FA;ID;\r");
  // Once the log shows the last command, any reply would already be on its way.
  for (auto deadline = Clock::now() + kDeadline; Clock::now() < deadline;) {
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    if (all.find(" ID;") != std::string::npos) break;
    a.port->readFor(milliseconds(20));
  }
  EXPECT_EQ(a.port->readFor(milliseconds(300)), "");
}

TEST(RadiosimBinary, DelayHoldsEachReplyBack) {
  ATTACH(a, "--delay", "300");
  std::string got;
  const auto sent = Clock::now();
  a.port->write("ID;");
  ASSERT_TRUE(a.port->readUntil("ID004;", got, kDeadline));
  EXPECT_GE(Clock::now() - sent, milliseconds(300));
}

TEST(RadiosimBinary, ChunkCutsRepliesIntoPieces) {
  ATTACH(a, "--chunk", "4", "--gap", "60");
  std::string got;
  std::vector<std::size_t> sizes;
  a.port->write("FA;ID;");
  ASSERT_TRUE(a.port->readUntil("ID004;", got, kDeadline, &sizes)) << got;
  EXPECT_EQ(got, "FA00014200000;ID004;");
  EXPECT_GE(sizes.size(), 6u);  // 14 bytes in 4 pieces, 6 bytes in 2
  for (std::size_t s : sizes) EXPECT_LE(s, 4u);
}

TEST(RadiosimBinary, GarbageComesBetweenRepliesButNeverEndsOne) {
  ATTACH(a, "--garbage");
  std::string got;
  a.port->write("ID;FA;IF;");
  ASSERT_TRUE(a.port->readUntil("    ;", got, kDeadline)) << got;
  EXPECT_EQ(std::count(got.begin(), got.end(), ';'), 3);
  EXPECT_EQ(got.find("ID004;"), 0u);
  const std::size_t fa = got.find("FA00014200000;");
  ASSERT_NE(fa, std::string::npos);
  EXPECT_GT(fa, 6u);  // junk between the first two replies
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](char c) { return c == '\x1b' || c == '\0'; }));
}

TEST(RadiosimBinary, PaceSendsNoFasterThan4800Baud) {
  ATTACH(a, "--pace");
  std::string got;
  a.port->write("IF;");
  const auto sent = Clock::now();
  ASSERT_TRUE(a.port->readUntil("    ;", got, kDeadline));
  EXPECT_EQ(got.size(), 38u);
  // 38 characters of 11 bits at 4800 baud: the last may not leave before 37 character times
  // (37 * 11 / 4800 s) after the first.
  EXPECT_GE(Clock::now() - sent, std::chrono::microseconds(37 * 11 * 1'000'000 / 4800));
}

TEST(RadiosimBinary, FrontPanelChangesArriveAsReports) {
  ATTACH(a, "--front-panel", "0.1");
  std::string got;
  a.port->write("AI1;");
  ASSERT_TRUE(a.port->readUntil(";", got, kDeadline));
  EXPECT_EQ(got, "IF00014200000     +000000 0002000    ;");
  got.clear();
  // No command sent: the next report comes from the dial, one step up.
  ASSERT_TRUE(a.port->readUntil(";", got, kDeadline));
  EXPECT_EQ(got.substr(0, 13), "IF00014200010");
}

TEST(RadiosimBinary, FloodPrecedesTheFirstReply) {
  ATTACH(a, "--no-terminator-flood", "3000");
  std::string got;
  a.port->write("ID;");
  ASSERT_TRUE(a.port->readUntil("ID004;", got, kDeadline));
  EXPECT_EQ(got.size(), 3006u);
  EXPECT_EQ(got.find(';'), 3005u);
}

TEST(RadiosimBinary, HangupClosesThePty) {
  ATTACH(a, "--hangup-after", "200");
  std::string got;
  a.port->write("ID;");
  ASSERT_TRUE(a.port->readUntil("ID004;", got, kDeadline));
  EXPECT_TRUE(a.port->waitHangup(kDeadline));
  EXPECT_EQ(a.sim.terminate(), 0);  // still running, ends cleanly
}

TEST(RadiosimBinary, ReplugMovesTheLinkToANewPty) {
  const std::string link = tempPath("replug-link");
  ATTACH(a, "--link", link, "--replug", "200:500");
  a.port->write("FA00007000000;");
  ASSERT_TRUE(a.port->waitHangup(kDeadline));
  EXPECT_FALSE(exists(link));
  const std::optional<std::string> second = a.sim.readLine();
  ASSERT_TRUE(second);
  EXPECT_EQ(linkTarget(link), *second);
  Port again(link);
  ASSERT_TRUE(again.ok());
  std::string got;
  again.write("FA;");
  ASSERT_TRUE(again.readUntil(";", got, kDeadline));
  EXPECT_EQ(got, "FA00007000000;");  // the radio kept its state
}

TEST(RadiosimBinary, NoiseDamagesRepliesAsItsSeedSays) {
  ATTACH(a, "--noise", "1", "--noise-seed", "42");
  NoiseGenerator generator(42);
  std::string want = damage("ID004;", 1.0, generator);
  want += damage("FA00014200000;", 1.0, generator);
  ASSERT_FALSE(want.empty());
  a.port->write("ID;FA;");
  std::string got;
  ASSERT_TRUE(a.port->readCount(want.size(), got, kDeadline)) << got;
  EXPECT_EQ(got, want);
}

TEST(RadiosimBinary, NoiseForEndsAfterTheControllersFirstByte) {
  ATTACH(a, "--noise", "1", "--noise-for", "300");
  NoiseGenerator generator(kDefaultNoiseSeed);
  const std::string damaged = damage("ID004;", 1.0, generator);
  const auto firstWrite = Clock::now();
  a.port->write("ID;");
  std::string got;
  ASSERT_TRUE(a.port->readCount(damaged.size(), got, kDeadline)) << got;
  EXPECT_EQ(got, damaged);
  // Every byte is damaged inside the window, so a whole reply means it has closed.
  got.clear();
  bool clean = false;
  for (auto deadline = Clock::now() + kDeadline; !clean && Clock::now() < deadline;) {
    a.port->write("ID;");
    clean = a.port->readUntil("ID004;", got, milliseconds(100));
  }
  EXPECT_TRUE(clean) << got;
  EXPECT_GE(Clock::now() - firstWrite, milliseconds(300));
}

TEST(RadiosimBinary, ReportFaultsChangeTheNextReports) {
  ATTACH(a, "--truncate-report", "1", "--letters-in-channel", "2");
  a.port->write("AI1;IF;ID;IF;");
  std::string got;
  ASSERT_TRUE(a.port->readUntil("    ;ID004;IF", got, kDeadline)) << got;
  ASSERT_TRUE(a.port->readUntil("ID004;IF00014200000     +000000 0002000    ;", got, kDeadline))
      << got;
  EXPECT_EQ(got,
            "IF00014200000     +0;"                     // automatic, after AI1: cut short
            "IF00014200000     +000000 AB02000    ;"    // the answer to IF: letters
            "ID004;"                                    // other replies untouched
            "IF00014200000     +000000 0002000    ;");  // both faults used up
}

TEST(RadiosimBinary, LoseTerminatorDropsTheEndOfTheNextReplies) {
  ATTACH(a, "--lose-terminator", "3");
  a.port->write("AI1;ID;XX;FA;");
  std::string got;
  ASSERT_TRUE(a.port->readUntil("FA00014200000;", got, kDeadline)) << got;
  EXPECT_EQ(got,
            "IF00014200000     +000000 0002000    "  // the report after AI1
            "ID004"
            "?"
            "FA00014200000;");  // used up: whole again
}

/// "ID;" answered within a short wait: the radio is on.
bool answers(Port& port) {
  std::string got;
  port.write("ID;");
  return port.readUntil("ID004;", got, milliseconds(150));
}

TEST(RadiosimBinary, PowerCycleSilencesTheRadioThenBringsItBackWithReportsOff) {
  ATTACH(a, "--power-cycle", "400:1400", "--front-panel", "0.3");
  std::string got;
  a.port->write("AI1;FA00007000000;FN2;MC 03;FN0;");
  ASSERT_TRUE(a.port->readUntil("IF00007000000     +000000 0302000    ;", got, kDeadline)) << got;

  // Switched off: nothing is answered and nothing reported, not even the front panel's changes.
  bool off = false;
  for (auto deadline = Clock::now() + kDeadline; !off && Clock::now() < deadline;)
    off = !answers(*a.port);
  ASSERT_TRUE(off);
  a.port->write("FA00021000000;AI1;IF;");             // not taken
  EXPECT_EQ(a.port->readFor(milliseconds(400)), "");  // a front-panel change falls in here

  bool on = false;
  for (auto deadline = Clock::now() + kDeadline; !on && Clock::now() < deadline;)
    on = answers(*a.port);
  ASSERT_TRUE(on);
  // Back on: reports off, so the dial's changes bring none; VFO and channel kept, the commands
  // sent while off had no effect.
  got.clear();
  a.port->write("AI;FN1;FB;");
  ASSERT_TRUE(a.port->readUntil("FB", got, kDeadline)) << got;
  EXPECT_TRUE(got.starts_with("AI0;FB0")) << got;
  a.port->write("FN0;IF;");
  got.clear();
  ASSERT_TRUE(a.port->readUntil("    ;", got, kDeadline)) << got;
  EXPECT_EQ(got.substr(0, 10), "IF00007000");  // the dial may have moved VFO A a few steps
  EXPECT_EQ(got.substr(26, 2), "03") << got;
  got.clear();
  a.port->write("AI1;");
  ASSERT_TRUE(a.port->readUntil("    ;", got, kDeadline)) << got;  // reports on again
}

/// Reads a whole file.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// Sends memory reads and returns their answers, 24 characters each.
std::string readMemories(Port& port, const std::string& reads) {
  const auto count = static_cast<std::size_t>(std::count(reads.begin(), reads.end(), ';'));
  std::string got;
  port.write(reads);
  EXPECT_TRUE(port.readCount(24 * count, got, kDeadline)) << got;
  return got;
}

// Memory answers below: "MR", P1, P2, channel, 11 digits of hertz, mode, lockout, "    ;".
TEST(RadiosimBinary, MemoryFileStartsTheChannelsAndKeepsEveryChange) {
  const std::string file = tempPath("channels.txt");
  std::ofstream(file) << "# fixture\n10 rx 7074000 2 1\n95 rx 14195000 2 0\n95 tx 14295000 3 0\n";
  {
    ATTACH(a, "--memory", file);
    EXPECT_EQ(readMemories(*a.port, "MR0010;MR0095;MR1095;MR0000;"),
              "MR00100000707400021    ;"
              "MR00950001419500020    ;"
              "MR10950001429500030    ;"
              "MR00000000000000000    ;");  // channel 00 is not in the file: empty, not a preset
    // A simplex store in 90-99, then emptying channel 10; the identity reply shows both done.
    a.port->write("MW0 920002807400060    ;MW00100000000000000    ;ID;");
    std::string got;
    ASSERT_TRUE(a.port->readUntil("ID004;", got, kDeadline)) << got;
    EXPECT_EQ(got, "ID004;");
    const std::string want =
        "# radiosim memory channels: channel half hertz mode lockout\n"
        "92 rx 28074000 6 0\n92 tx 28074000 6 0\n95 rx 14195000 2 0\n95 tx 14295000 3 0\n";
    EXPECT_EQ(slurp(file), want);  // written after the change, before the next reply
    EXPECT_EQ(a.sim.terminate(), 0);
    EXPECT_EQ(slurp(file), want);
    EXPECT_FALSE(exists(file + ".tmp"));
  }
  ATTACH(b, "--memory", file);  // a restart finds the channels as they were left
  EXPECT_EQ(readMemories(*b.port, "MR1092;MR0010;"),
            "MR10920002807400060    ;"
            "MR00100000000000000    ;");
}

TEST(RadiosimBinary, MemoryFileIsMadeWithThePresetsAndABadOneStopsTheStart) {
  const std::string file = tempPath("new-channels.txt");
  {
    ATTACH(a, "--memory", file);  // the file is written before the pty path is printed
    EXPECT_TRUE(
        slurp(file).starts_with("# radiosim memory channels: channel half hertz mode "
                                "lockout\n00 rx 3700000 1 0\n01 rx 7040000 3 0\n"))
        << slurp(file);
  }
  const std::string bad = tempPath("bad-channels.txt");
  std::ofstream(bad) << "00 rx 145000000 4 0\n";  // a 2-m channel on the HF model
  EXPECT_EQ(runProgram({RADIOSIM_BINARY, "--memory", bad}, kDeadline).status, 1);
  ATTACH(twoMetre, "--memory", bad, "--model", "3");  // the file is checked against the model
  std::string got;
  twoMetre.port->write("MR0000;");
  ASSERT_TRUE(twoMetre.port->readUntil("    ;", got, kDeadline)) << got;
  EXPECT_EQ(got,
            "MR0000001450000004"
            "0    ;");
}

TEST(RadiosimBinary, HelpListsEveryOptionAndBadOptionsFail) {
  const RunResult help = runProgram({RADIOSIM_BINARY, "--help"}, kDeadline);
  EXPECT_EQ(help.status, 0);
  for (const char* opt : {"--link",
                          "--log",
                          "--model",
                          "--silent",
                          "--delay",
                          "--chunk",
                          "--gap",
                          "--garbage",
                          "--pace",
                          "--front-panel",
                          "--no-terminator-flood",
                          "--hangup-after",
                          "--replug",
                          "--noise",
                          "--noise-seed",
                          "--noise-for",
                          "--truncate-report",
                          "--letters-in-channel",
                          "--lose-terminator",
                          "--power-cycle",
                          "--memory"})
    EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
  for (std::vector<std::string> bad : {std::vector<std::string>{"--bogus"},
                                       {"--delay"},
                                       {"--delay", "x"},
                                       {"--chunk", "0"},
                                       {"--model", "44"},
                                       {"--replug", "500:200", "--link", "/tmp/x"},
                                       {"--replug", "100:200"},
                                       {"--front-panel", "0"},
                                       {"--noise", "2"},
                                       {"--noise-for", "100"},
                                       {"--truncate-report", "0"},
                                       {"--letters-in-channel", "x"},
                                       {"--lose-terminator", "0"},
                                       {"--power-cycle", "9:1"},
                                       {"--memory"}}) {
    bad.insert(bad.begin(), RADIOSIM_BINARY);
    EXPECT_EQ(runProgram(bad, kDeadline).status, 2) << bad[1];
  }
}

}  // namespace
}  // namespace radiosim::testing
