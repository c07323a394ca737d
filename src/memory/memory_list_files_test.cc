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

#include "memory/chirp_csv.h"
#include "memory/model_range.h"
#include "radiosim/radio_model.h"
#include "support/rig.h"

namespace pelta::testing {
namespace {

namespace fs = std::filesystem;
const std::string kEnter(1, 13);

class MemoryListFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("pelta_list_files_" + std::to_string(::getpid()));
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

/// The save prompt offering memories-YYYYMMDD.csv for the local day of `t`.
std::string savePromptOn(std::time_t t) {
  std::tm day{};
  ::localtime_r(&t, &day);
  char name[32];
  std::strftime(name, sizeof name, "memories-%Y%m%d.csv", &day);
  return "Save to [" + std::string(name) + "]:";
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
  const CsvResult read = readChirpCsv(readTextFile(path("m.csv")), "m.csv", modelRange("440"));
  ASSERT_TRUE(read.errors.empty());
  ASSERT_EQ(read.channels.size(), 3u);
  EXPECT_EQ(read.channels[1], (MemoryChannel{17, {7074000, Mode::kUsb}, true, std::nullopt}));
  EXPECT_EQ(read.channels[2].transmit, (MemoryHalf{14295000, Mode::kCw}));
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
  const CsvResult before = readChirpCsv(readTextFile(backups()[0]), "b", modelRange("440"));
  ASSERT_EQ(before.channels.size(), 3u);
  EXPECT_EQ(before.channels[1].receive.frequency, 7074000);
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

}  // namespace
}  // namespace pelta::testing
