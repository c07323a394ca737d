/*
 * Decides which settings file is used and reads it. The directories come from the environment
 * once, configPlaces() turns them into an ordered list, and findConfigFile() takes the first place
 * that exists or throws with the whole list. readSettingsFile() puts these together and reports
 * failures as ConfigError.
 */
#include "control/config_location.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "control/command_line.h"
#include "core/errors.h"
#include "memory/csv_file_io.h"

namespace pelta {
namespace {

bool isAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

}  // namespace

ConfigDirs configDirs(const char* xdgConfigHome, const char* home) {
  ConfigDirs dirs;
  if (isAbsolute(xdgConfigHome)) {
    dirs.user = std::string(xdgConfigHome) + "/pelta";
  } else if (isAbsolute(home)) {
    dirs.user = std::string(home) + "/.config/pelta";
  }
  return dirs;
}

ConfigDirs configDirsFromEnvironment() {
  return configDirs(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::vector<std::string> configPlaces(std::string_view name, const ConfigDirs& dirs) {
  const std::string file(name);
  std::vector<std::string> places{"./" + file};
  if (!dirs.user.empty()) places.push_back(dirs.user + "/" + file);
  places.push_back(dirs.system + "/" + file);
  return places;
}

bool pathExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string findConfigFile(std::string_view name, const std::string& chosen, const ConfigDirs& dirs,
                           const std::function<bool(const std::string&)>& exists) {
  // A named file is not looked for, so a wrong name fails when it is opened and never falls back
  // to another place.
  if (!chosen.empty()) return chosen;
  const std::vector<std::string> places = configPlaces(name, dirs);
  std::string list;
  for (const std::string& place : places) {
    if (exists(place)) return place;
    list += (list.empty() ? "" : ", ") + shownText(place);
  }
  // Worded as a failed open of the one file, so that the line reads as it did when only the
  // current directory was looked in, then the places.
  throw ConfigError("cannot open " + std::string(name) + ": " + std::strerror(ENOENT) +
                    " (looked for " + list + "; see pelta(1) to start one)");
}

std::string readSettingsFile(std::string_view name, const std::string& chosen, bool optional,
                             const ConfigDirs& dirs, std::string& path) {
  // Cleared first, so that after a throw the caller does not hold the name of an earlier file.
  path.clear();
  if (chosen.empty() && optional) {
    const std::vector<std::string> places = configPlaces(name, dirs);
    const auto found = std::find_if(places.begin(), places.end(), pathExists);
    if (found == places.end()) return "";
  }
  const std::string file = findConfigFile(name, chosen, dirs);
  try {
    std::string text = readTextFile(file);
    // Set only once the text has been read.
    path = file;
    return text;
  } catch (const ConfigError&) {
    // ConfigError is itself a FatalError, so it must be caught before the broader handler below,
    // which would wrap it anew.
    throw;
  } catch (const FatalError& e) {
    throw ConfigError(e.what());
  }
}

}  // namespace pelta
