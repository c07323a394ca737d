#include "control/config_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/errors.h"

namespace pelta {
namespace {

TEST(ConfigLocation, UserDirectoryFollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdgConfigHome;
    const char* home;
    const char* user;
  } cases[] = {
      {"/x/conf", "/home/op", "/x/conf/pelta"},
      {nullptr, "/home/op", "/home/op/.config/pelta"},
      {"", "/home/op", "/home/op/.config/pelta"},        // empty is unset
      {"conf", "/home/op", "/home/op/.config/pelta"},    // relative: ignored
      {"./conf", "/home/op", "/home/op/.config/pelta"},  //
      {"/x/conf", nullptr, "/x/conf/pelta"},             // no HOME needed
      {nullptr, nullptr, ""},                            // no user directory at all
      {nullptr, "", ""},                                 //
      {nullptr, "home/op", ""},                          // a relative HOME is no home
  };
  for (const Case& c : cases) {
    const ConfigDirs dirs = configDirs(c.xdgConfigHome, c.home);
    // A null pointer must not be streamed as text, so an unset variable is shown as "(unset)".
    EXPECT_EQ(dirs.user, c.user) << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)") << " "
                                 << (c.home ? c.home : "(unset)");
    EXPECT_EQ(dirs.system, "/etc/pelta");
  }
}

TEST(ConfigLocation, PlacesAreCurrentUserSystemInThatOrder) {
  EXPECT_EQ(configPlaces("PELTA.PRM", configDirs(nullptr, "/home/op")),
            (std::vector<std::string>{"./PELTA.PRM", "/home/op/.config/pelta/PELTA.PRM",
                                      "/etc/pelta/PELTA.PRM"}));
  // With no user directory the list has two places, not an empty or half-built path in the middle.
  EXPECT_EQ(configPlaces("PELTA.PRM", configDirs(nullptr, nullptr)),
            (std::vector<std::string>{"./PELTA.PRM", "/etc/pelta/PELTA.PRM"}));
}

TEST(ConfigLocation, TheFirstPlaceThatHoldsTheFileWins) {
  // Both variables are set and XDG_CONFIG_HOME wins, so the user's place is /x/pelta and nothing
  // under /home/op is looked at.
  const ConfigDirs dirs = configDirs("/x", "/home/op");
  const std::string here = "./PELTA.PRM", user = "/x/pelta/PELTA.PRM",
                    system = "/etc/pelta/PELTA.PRM";
  struct Case {
    std::set<std::string> present;
    std::string chosen;
    std::string found;
  } cases[] = {
      {{here, user, system}, "", here},
      {{user, system}, "", user},
      {{system}, "", system},
      {{here, system}, "", here},
      // The file the command line names is taken as it is, present or not.
      {{here, user, system}, "other.prm", "other.prm"},
      {{}, "/missing/PELTA.PRM", "/missing/PELTA.PRM"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    // Answers from the row's set and records each path it is asked about, which lets the test see
    // whether a search took place at all.
    const auto exists = [&](const std::string& path) {
      asked.push_back(path);
      return c.present.count(path) > 0;
    };
    EXPECT_EQ(findConfigFile("PELTA.PRM", c.chosen, dirs, exists), c.found);
    if (!c.chosen.empty()) {
      EXPECT_TRUE(asked.empty()) << "looked although a file was named";
    }
  }
}

TEST(ConfigLocation, NoneFoundNamesEveryPlaceOnOneLine) {
  const auto nothing = [](const std::string&) { return false; };
  try {
    findConfigFile("PELTA.PRM", "", configDirs(nullptr, "/home/op"), nothing);
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_STREQ(e.what(),
                 "cannot open PELTA.PRM: No such file or directory (looked for ./PELTA.PRM, "
                 "/home/op/.config/pelta/PELTA.PRM, /etc/pelta/PELTA.PRM; see pelta(1) to start "
                 "one)");
  }
  // A directory from the environment cannot put control bytes on the terminal.
  try {
    findConfigFile("PELTA.PRM", "", configDirs("/\x1b[2J", nullptr), nothing);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()).find('\x1b'), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("/\\x1B[2J/pelta/PELTA.PRM"), std::string::npos);
  }
}

TEST(ConfigLocation, ASettingsFileThatCannotBeReadIsASettingsError) {
  char folder[] = "/tmp/pelta-config-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const ConfigDirs dirs{.user = dir + "/user", .system = dir + "/system"};
  // A name no working directory holds, so that only the folders here are looked in.
  const std::string name = "PELTA-" + std::to_string(::getpid()) + ".PRM";
  std::string path = "stale";
  // Nothing found: an error, unless the command line says what the file would.
  EXPECT_EQ(readSettingsFile(name, "", true, dirs, path), "");
  EXPECT_EQ(path, "");
  EXPECT_THROW(readSettingsFile(name, "", false, dirs, path), ConfigError);
  // A file named on the command line must be there, options or not; a folder cannot be read.
  EXPECT_THROW(readSettingsFile(name, dir + "/none.prm", true, dirs, path), ConfigError);
  try {
    readSettingsFile(name, dir, false, dirs, path);
    ADD_FAILURE() << "a folder was read";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read " + dir + ": Is a directory");
  }
  // Found in the system folder.
  ASSERT_EQ(::mkdir(dirs.system.c_str(), 0700), 0);
  { std::ofstream(dirs.system + "/" + name) << "COM=/dev/ttyUSB0\r\n"; }
  EXPECT_EQ(readSettingsFile(name, "", true, dirs, path), "COM=/dev/ttyUSB0\r\n");
  EXPECT_EQ(path, dirs.system + "/" + name);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pelta
