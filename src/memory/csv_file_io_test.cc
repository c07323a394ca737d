/*
 * Checks the naming rules with fixed times and the reading and writing with real files. The write
 * tests each start in an empty directory and count its entries afterwards, which is how a leftover
 * temporary file would show. Failure cases compare the whole error message where its wording
 * matters.
 */
#include "memory/csv_file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/errors.h"

namespace pelta {
namespace {

namespace fs = std::filesystem;

// Takes calendar values and converts them to the tm convention: years from 1900, months from 0. So
// 2026 and 12 become 126 and 11. The weekday and day of year stay 0, which the stamps do not use.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(CsvFileIoTest, BackupSitsBesideTheFileWithTheTimeInItsName) {
  struct Case {
    const char* file;
    const char* backup;
  } cases[] = {
      {"memories.csv", "memories.backup-20261220-143005.csv"},
      {"dir/Radio.CSV", "dir/Radio.backup-20261220-143005.csv"},
      {"/tmp/channels", "/tmp/channels.backup-20261220-143005.csv"},
      {"a.csv.txt", "a.csv.txt.backup-20261220-143005.csv"},
      {".csv", ".csv.backup-20261220-143005.csv"},            // a name that is only the ending
      {"dir.csv/x", "dir.csv/x.backup-20261220-143005.csv"},  // the directory is not the name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backupFileName(c.file, at(2026, 12, 20, 14, 30, 5)), c.backup) << c.file;
  }
  // A name already taken (two loads within one second) is never reused.
  const std::tm t = at(2026, 12, 20, 14, 30, 5);
  EXPECT_EQ(freeBackupName("m.csv", t, [](const std::string&) { return false; }),
            "m.backup-20261220-143005.csv");
  // The first name and "-2" are both reported taken, so the search has to go on to "-3" and must
  // not append to the previous try.
  EXPECT_EQ(freeBackupName("m.csv", t,
                           [](const std::string& n) {
                             return n == "m.backup-20261220-143005.csv" ||
                                    n == "m.backup-20261220-143005-2.csv";
                           }),
            "m.backup-20261220-143005-3.csv");
  EXPECT_EQ(defaultMemoryFileName(at(2027, 1, 2, 0, 0, 0)), "memories-20270102.csv");
}

// Gives each test a directory of its own, removed again afterwards.
class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart; clearing the directory
    // first removes what an earlier run with the same id left.
    dir_ = fs::path(::testing::TempDir()) / ("pelta_csv_io_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // Counts direct entries only, hidden or not, so a stray temporary file raises the number.
  int entries() const {
    return static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(AtomicWriteTest, ReplacesTheFileWholeAndKeepsItsPermissions) {
  const std::string file = path("m.csv");
  // The first write creates the file; its mode is then changed to 0640, which differs from the
  // 0644 a common umask of 022 would give, so a kept mode can be told from a fresh one.
  writeFileAtomically(file, "old\n");
  ::chmod(file.c_str(), 0640);
  writeFileAtomically(file, "new\r\n");
  // The carriage return must survive: text is written and read byte for byte.
  EXPECT_EQ(readTextFile(file), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), 1);  // no temporary file is left behind
}

TEST_F(AtomicWriteTest, KeepNeverReplacesAFileAlreadyThere) {
  const std::string file = path("b.csv");
  writeFileAtomically(file, "first\n", Existing::kKeep);
  // The second write gets as far as the link, which fails because the name exists. The old text
  // and the single entry show that the target survived and the temporary file was removed.
  EXPECT_THROW(writeFileAtomically(file, "second\n", Existing::kKeep), FatalError);
  EXPECT_EQ(readTextFile(file), "first\n");
  EXPECT_EQ(entries(), 1);
}

TEST_F(AtomicWriteTest, AFailedWriteLeavesNothingAndSaysWhy) {
  try {
    // The parent directory does not exist, so creating the temporary file already fails. The
    // message must still name the requested path, not the temporary one.
    writeFileAtomically(path("missing/m.csv"), "x\n");
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + path("missing/m.csv") + ": No such file or directory");
  }
  // A directory in the file's place: the earlier "file" is untouched, no temporary file stays.
  fs::create_directories(dir_ / "d.csv");
  // Here the temporary file is written in full and only the rename onto a directory fails, which
  // exercises the late cleanup.
  EXPECT_THROW(writeFileAtomically(path("d.csv"), "x\n"), FatalError);
  EXPECT_TRUE(fs::is_directory(dir_ / "d.csv"));
  // The one entry is the directory "d.csv" itself.
  EXPECT_EQ(entries(), 1);
}

// A missing file fails at open, so the message starts with "cannot open" rather than "cannot
// read".
TEST_F(AtomicWriteTest, ReadingNamesTheFileAndTheReason) {
  try {
    readTextFile(path("none.csv"));
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot open " + path("none.csv") + ": No such file or directory");
  }
}

}  // namespace
}  // namespace pelta
