// S and O of the memory list, in the whole program on the fake platform against the simulated
// radio, with real files in a temporary directory.
#include "memory/memory_list_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cat/commands.h"
#include "memory/chirp_csv.h"
#include "memory/memory_list.h"
#include "radiosim/radio_model.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

namespace fs = std::filesystem;
const std::string kEnter(1, 13);

class MemoryListFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name long enough that "1 channel differs from <file>" never fits the message line, and
    // short enough that the file's path fits the name prompt.
    dir_ = fs::path(::testing::TempDir()) / ("pelta_memlist_files_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto& m = radio.state().memory;
    auto& t = radio.state().transmit;
    m = {};
    t = {};
    m[3] = {true, 3700000, radiosim::kLsb, false};
    m[17] = {true, 7074000, radiosim::kUsb, true};
    m[95] = {true, 14195000, radiosim::kUsb, false};
    t[5] = {true, 14295000, radiosim::kCw, false};
    rig.port.radio = [this](const std::string& w) {
      std::string command = w;
      if (!command.empty() && command.back() == '\r') command.pop_back();
      written.push_back(command);
      return radio.feed(w);
    };
    rig.runUntilIdle();
    press("L");
    written.clear();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void press(const std::string& key) {
    rig.console.type(key);
    rig.runStep([&] { rig.program.loop(); });
  }
  void type(const std::string& text) {
    for (char c : text) press(std::string(1, c));
  }
  std::string message() {
    std::string t = rig.text(15, 2, 78);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> sent(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& w : written) {
      if (w.starts_with(prefix)) out.push_back(w);
    }
    return out;
  }
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().find(".backup-") != std::string::npos)
        out.push_back(e.path().string());
    }
    return out;
  }

  fs::path dir_;
  Rig rig;
  radiosim::RadioModel radio;
  std::vector<std::string> written;
};

/// The channels of a file that hold something; the empty ones it names are counted in `empty`.
std::vector<MemoryChannel> usedIn(const CsvResult& read, int& empty) {
  std::vector<MemoryChannel> used;
  empty = 0;
  for (const MemoryChannel& c : read.channels) {
    if (c.empty()) {
      ++empty;
    } else {
      used.push_back(c);
    }
  }
  return used;
}

/// The save prompt offering memories-YYYYMMDD.csv for the local day of `t`.
std::string savePromptOn(std::time_t t) {
  std::tm day{};
  ::localtime_r(&t, &day);
  char name[32];
  std::strftime(name, sizeof name, "memories-%Y%m%d.csv", &day);
  return "Save to [" + std::string(name) + "]:";
}

TEST(MemoryFileName, ATildeAtTheStartIsTheHomeFolder) {
  struct Case {
    const char* typed;
    const char* home;
    const char* file;
  } cases[] = {
      {"~/m.csv", "/home/op", "/home/op/m.csv"},
      {"~/m.csv", "/home/op/", "/home/op/m.csv"},
      {"~", "/home/op", "/home/op"},
      {"~/", "/home/op", "/home/op/"},
      {"~/m.csv", "/", "/m.csv"},
      {"~op/m.csv", "/home/op", "~op/m.csv"},  // another user's folder is not looked up
      {"a~/m.csv", "/home/op", "a~/m.csv"},
      {"./~/m.csv", "/home/op", "./~/m.csv"},
      {"~/m.csv", nullptr, "~/m.csv"},  // no HOME: as typed
      {"~/m.csv", "", "~/m.csv"},
      {"~/m.csv", "home", "~/m.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inHomeFolder(c.typed, c.home), c.file) << c.typed << " " << (c.home ? c.home : "-");
  }
}

TEST_F(MemoryListFilesTest, SaveAsksForTheNameThenWritesWhatTheRadioHolds) {
  // Today's file by the test's own clock, read on both sides of the key (midnight may fall
  // between).
  const std::time_t before = std::time(nullptr);
  press("S");
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(message(),
            message() == savePromptOn(after) ? savePromptOn(after) : savePromptOn(before));
  type(path("m.csv") + "x");
  press("\b");  // Backspace takes the x back
  EXPECT_EQ(message().substr(message().size() - 5), "m.csv");
  press(kEnter);
  // Every half is read again, so a channel stored at the radio since is in the file too.
  EXPECT_EQ(sent("MR").size(), static_cast<std::size_t>(kMemoryHalfCount));
  EXPECT_EQ(message(), "Saved 3 channels (97 empty) to " + path("m.csv"));
  const CsvResult read =
      readChirpCsv(readTextFile(path("m.csv")), "m.csv", *cat::modelNamed("440"));
  ASSERT_TRUE(read.errors.empty());
  int empty = 0;
  const std::vector<MemoryChannel> used = usedIn(read, empty);
  EXPECT_EQ(empty, 97);  // the empty channels are in the file too
  ASSERT_EQ(used.size(), 3u);
  EXPECT_EQ(used[1], (MemoryChannel{17, {7074000, Mode::kUsb}, true, std::nullopt}));
  EXPECT_EQ(used[2].transmit, (MemoryHalf{14295000, Mode::kCw}));
  press(
      "\x1b"
      "");  // the next key takes the outcome away; ESC closes the list
  EXPECT_EQ(rig.text(11, 3, 5), "VFO A");
}

TEST_F(MemoryListFilesTest, LoadSaysWhatDiffersAsksAndWritesOnlyThat) {
  std::string file = writeChirpCsv({{3, {3700000, Mode::kLsb}, false, std::nullopt},
                                    {17, {7075000, Mode::kUsb}, true, std::nullopt}});
  writeFileAtomically(path("l.csv"), file);
  press("O");
  type(path("l.csv"));
  press(kEnter);
  EXPECT_EQ(sent("ID;").size(), 1u);  // the file is checked against the radio's model
  EXPECT_EQ(message(), "1 channel differs. Write 1 channel? (Y/N)");  // the name does not fit
  EXPECT_TRUE(sent("MW").empty());
  press("y");
  EXPECT_EQ(sent("MW"), std::vector<std::string>{"MW0 170000707500021    ;"});
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(message(), "Wrote 1 channel; backup " + fs::path(backups()[0]).filename().string());
  EXPECT_EQ(radio.state().memory[17].hz, 7075000);
  // The backup holds what the radio held before.
  const CsvResult before = readChirpCsv(readTextFile(backups()[0]), "b", *cat::modelNamed("440"));
  int empty = 0;
  const std::vector<MemoryChannel> used = usedIn(before, empty);
  EXPECT_EQ(empty, 97);
  ASSERT_EQ(used.size(), 3u);
  EXPECT_EQ(used[1].receive.frequency, 7074000);
  // The list shows what the radio now holds.
  for (int i = 0; i < 17; ++i) press(std::string(1, '\0') + char(80));
  EXPECT_EQ(rig.text(23, 2, 30), "\x10 17   07.075.00  USB  LOCKOUT");
}

TEST_F(MemoryListFilesTest, ALoadAnsweredNoOrAFileWithErrorsWritesNothing) {
  writeFileAtomically(path("l.csv"),
                      writeChirpCsv({{17, {7075000, Mode::kUsb}, true, std::nullopt}}));
  press("O");
  type(path("l.csv"));
  press(kEnter);
  press("N");
  EXPECT_EQ(message(), "Nothing written");

  writeFileAtomically(path("bad.csv"), "Location,Frequency,Mode\n5,99,USB\n6,7,XYZ\n");
  press("O");
  type(path("bad.csv"));
  press(kEnter);
  EXPECT_EQ(message(), (path("bad.csv") + ":2: column Frequency: 99.000000 MHz is outside the "
                                          "TS-440S's 0.1-30 MHz (+1)")
                           .substr(0, 78));
  press("O");
  type(path("none.csv"));
  press(kEnter);
  EXPECT_EQ(message(), "cannot open " + path("none.csv") + ": No such file or directory");
  EXPECT_TRUE(sent("MW").empty());
  EXPECT_TRUE(backups().empty());
}

/// `count` channels from `first` on, each on its own frequency: none of them in the radio.
std::vector<MemoryChannel> channelsFrom(int first, int count) {
  std::vector<MemoryChannel> out;
  for (int c = first; c < first + count; ++c)
    out.push_back({c, {1000000 + c * 100000LL, Mode::kUsb}, false, std::nullopt});
  return out;
}

/// The list with a load of `count` channels (from 10 on) asked for, the radio answering each
/// query `latency` ms later, and the writes begun.
class ListLoadTest : public MemoryListFilesTest {
 protected:
  void startLoad(int count) {
    writeFileAtomically(path("l.csv"), writeChirpCsv(channelsFrom(10, count)));
    press("O");
    type(path("l.csv"));
    press(kEnter);
    ASSERT_EQ(message(), std::to_string(count) + " channels differ. Write " +
                             std::to_string(count) + " channels? (Y/N)");
    rig.port.latency = 20;
    written.clear();
    rig.console.type("y");
    runFor(60);
    ASSERT_TRUE(message().starts_with("Writing memories ")) << message();
  }
  /// Runs the program for `ms` of virtual time.
  void runFor(Millis ms) {
    rig.waiter.stopAt = rig.clock.now() + ms;
    rig.runStep([&] { rig.program.loop(); });
    rig.waiter.stopAt.reset();
  }
  void key(const std::string& k) {
    rig.console.type(k);
    runFor(1);
  }
  void runToEnd() {
    rig.runStep([&] { rig.program.loop(); });
  }
  /// The MR queries sent after the first MW.
  std::size_t readsAfterFirstWrite() const {
    const auto first = std::find_if(written.begin(), written.end(),
                                    [](const auto& w) { return w.starts_with("MW"); });
    return static_cast<std::size_t>(
        std::count_if(first, written.end(), [](const auto& w) { return w.starts_with("MR"); }));
  }
};

TEST_F(ListLoadTest, TheListStaysUpItsKeysWaitAndThePanelStaysLive) {
  startLoad(30);
  for (const char* k : {"\r", "W", "x", "R", "S", "O"}) {
    SCOPED_TRACE(k);
    key(k);
    EXPECT_TRUE(message().starts_with("Wait: writing memories ")) << message();
    EXPECT_TRUE(message().ends_with("/30")) << message();
    EXPECT_EQ(rig.text(25, 2, 12), "ENTER=Select") << "the list is up";
  }
  // A change made at the radio's controls during the writes: the status box shows it, and the
  // pass's queries go out between two writes.
  const std::string shown = rig.text(8, 27, 3);
  const std::size_t before = written.size();
  rig.port.deliver(radio.frontPanel(radiosim::Panel::kNextMode));
  runFor(150);
  EXPECT_NE(rig.text(8, 27, 3), shown);
  EXPECT_NE(std::find(written.begin() + static_cast<long>(before), written.end(), "FB;"),
            written.end());
  EXPECT_TRUE(message().starts_with("Wait: writing memories ")) << "the load goes on";
  runToEnd();
  EXPECT_EQ(sent("MW").size(), 30u);
  for (const MemoryChannel& c : channelsFrom(10, 30))
    EXPECT_EQ(sent(cat::memoryRead(c.number)).size(), 1u) << "read back once: " << c.number;
  EXPECT_TRUE(message().starts_with("Wrote 30 channels; backup ")) << message();
  for (const MemoryChannel& c : channelsFrom(10, 30))
    EXPECT_EQ(radio.state().memory[c.number].hz, c.receive.frequency) << c.number;
}

TEST_F(ListLoadTest, EscAsksAndYStopsBetweenTwoChannelsNamingWhatWasWritten) {
  startLoad(30);
  key("\x1b");
  EXPECT_EQ(message(), "Stop the load? Channels written so far stay written (Y/N)");
  key("w");  // neither Y nor N: asked on
  EXPECT_EQ(message(), "Stop the load? Channels written so far stay written (Y/N)");
  key("n");
  runFor(50);
  EXPECT_TRUE(message().starts_with("Writing memories ")) << message();
  key("\x1b");
  key("y");
  runToEnd();
  const std::vector<std::string> writes = sent("MW");
  ASSERT_GT(writes.size(), 0u);
  ASSERT_LT(writes.size(), 30u);
  const int last = 10 + static_cast<int>(writes.size()) - 1;
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(message(), "The load was stopped: wrote 10-" + std::to_string(last) + "; backup " +
                           fs::path(backups()[0]).filename().string());
  // What was written holds, read back; the next channel was never begun.
  for (int c = 10; c <= last; ++c) EXPECT_EQ(radio.state().memory[c].hz, 1000000 + c * 100000LL);
  EXPECT_FALSE(radio.state().memory[last + 1].used);
  EXPECT_EQ(readsAfterFirstWrite(), writes.size());
  press("\x1b");  // the next key takes the outcome away, and ESC now closes the list
  EXPECT_EQ(rig.text(11, 3, 5), "VFO A");
}

TEST_F(ListLoadTest, TenDifferingChannelsAreTenWritesEachReadBackOnce) {
  startLoad(10);
  runToEnd();
  EXPECT_EQ(sent("MW").size(), 10u);
  EXPECT_LE(readsAfterFirstWrite(), 11u);
  EXPECT_TRUE(message().starts_with("Wrote 10 channels; backup ")) << message();
}

TEST_F(ListLoadTest, TheProgramEndingUnderALoadSaysWhatWasWrittenAndWhereTheBackupIs) {
  startLoad(30);
  runFor(200);
  ASSERT_EQ(backups().size(), 1u);
  const std::size_t writes = sent("MW").size();
  ASSERT_GT(writes, 0u);
  ASSERT_LT(writes, 30u);
  // What main() prints once the terminal is put back (the exit question answered, here).
  const std::string said = rig.program.owner().endMemoryJob(MemoryJob::Ending::kExitQuestion);
  const std::string last = std::to_string(10 + writes - 1);
  EXPECT_TRUE(said.starts_with("pelta: left at the exit question; written: 10-" + last +
                               " (read back as in the file: 10-"))
      << said;
  EXPECT_TRUE(said.ends_with("; the radio's memories before the load are in " + backups()[0]))
      << said;
  EXPECT_EQ(rig.program.owner().endMemoryJob(MemoryJob::Ending::kSignal), "") << "ended once";
  // Nothing more is written.
  runToEnd();
  EXPECT_EQ(sent("MW").size(), writes);
}

TEST_F(MemoryListFilesTest, ASaveThenALoadOfTheSameFileWritesNothing) {
  // 96 holds its receive half alone; 95 is split.
  radio.state().memory[96] = {true, 14074000, radiosim::kUsb, false};
  press("S");
  type(path("s.csv"));
  press(kEnter);
  EXPECT_EQ(message(), "Saved 4 channels (96 empty) to " + path("s.csv"));
  written.clear();
  press("O");
  type(path("s.csv"));
  press(kEnter);
  EXPECT_EQ(message(), (path("s.csv") + " matches the radio: nothing written").substr(0, 78));
  EXPECT_TRUE(sent("MW").empty());
  EXPECT_TRUE(backups().empty());
}

TEST_F(MemoryListFilesTest, AFileTheListSavedEmptiesOnLoadWhatWasEmpty) {
  press("S");
  type(path("s.csv"));
  press(kEnter);
  ASSERT_EQ(message(), "Saved 3 channels (97 empty) to " + path("s.csv"));
  // Stored at the radio since: 40 simplex, 96 split; the file says both were empty.
  radio.state().memory[40] = {true, 7040000, radiosim::kCw, false};
  radio.state().memory[96] = {true, 14074000, radiosim::kUsb, false};
  radio.state().transmit[6] = {true, 14174000, radiosim::kLsb, false};
  written.clear();
  press("O");
  type(path("s.csv"));
  press(kEnter);
  EXPECT_EQ(message(), "2 channels differ. Write 2 channels? (Y/N)");
  press("y");
  EXPECT_EQ(sent("MW"),
            (std::vector<std::string>{"MW0 400000000000000    ;", "MW0 960000000000000    ;"}));
  EXPECT_FALSE(radio.state().memory[40].used);
  EXPECT_FALSE(radio.state().memory[96].used);
  EXPECT_FALSE(radio.state().transmit[6].used);
  EXPECT_EQ(message(), "Wrote 2 channels; backup " + fs::path(backups()[0]).filename().string());
}

TEST_F(MemoryListFilesTest, EveryErrorOfAFileShowsOnTheListUntilAKey) {
  writeFileAtomically(path("bad.csv"),
                      "Location,Frequency,Mode\n5,99,USB\n6,7,XYZ\n7,7,LSB\n8,,\n");
  const std::vector<std::string> errors =
      readChirpCsv(readTextFile(path("bad.csv")), path("bad.csv"), *cat::modelNamed("440")).errors;
  ASSERT_GE(errors.size(), 2u);
  ASSERT_LE(errors.size(), 11u);
  press("O");
  type(path("bad.csv"));
  press(kEnter);
  EXPECT_EQ(message(), (errors[0] + " (+" + std::to_string(errors.size() - 1) + ")").substr(0, 78));
  for (std::size_t i = 0; i < errors.size(); ++i) {
    std::string row = rig.text(MemoryList::kRows[i], 2, 78);
    std::string shown = errors[i].substr(0, 78);  // the row's blanks at its end are not text
    while (!row.empty() && row.back() == ' ') row.pop_back();
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(row, shown);
  }
  press(std::string(1, '\0') + char(80));  // a key: the channels again
  EXPECT_EQ(rig.text(10, 2, 6), "  00  ");
  EXPECT_EQ(message(), "");
}

TEST_F(MemoryListFilesTest, ANoticeWaitsForTheNamePromptAndItsKeysGoToTheName) {
  auto answer = rig.port.radio;
  rig.port.radio = [&](const std::string& w) {
    if (w.starts_with("FN1")) {
      written.push_back("FN1;");
      return std::string("?;");
    }
    return answer(w);
  };
  rig.port.latency = 20;
  // B goes to the radio, then S opens the prompt before the radio refuses B.
  rig.console.type("b");
  rig.console.type("S");
  rig.console.typeText(path("m.csv"));
  rig.waiter.stopAt = rig.clock.now() + 100;
  rig.runStep([&] { rig.program.loop(); });
  rig.waiter.stopAt.reset();
  EXPECT_EQ(sent("FN1;").size(), 1u);
  EXPECT_TRUE(message().ends_with("]: " + path("m.csv"))) << message();
  press(kEnter);
  EXPECT_TRUE(message().starts_with("Bad command")) << message();
  press("\x1b");
  EXPECT_EQ(message(), "Saved 3 channels (97 empty) to " + path("m.csv"));
}

}  // namespace
}  // namespace pelta::testing
