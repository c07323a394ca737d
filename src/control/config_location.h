// Where a settings file is found: the file the command line names, or else the first of three
// places that holds one, after the XDG base directory rules: the current directory, the user's
// configuration directory ($XDG_CONFIG_HOME/pelta, ~/.config/pelta) and the system's
// (/etc/pelta).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelta {

/// The system's configuration directory. Fixed, so that nothing in the environment can point a
/// program run by another user at another system file.
inline constexpr const char* kSystemConfigDir = "/etc/pelta";

/// The directories a settings file is looked for in, after the current one.
struct ConfigDirs {
  std::string user;  ///< $XDG_CONFIG_HOME/pelta or $HOME/.config/pelta; empty when neither is known
  std::string system = kSystemConfigDir;
};

/// The user's directory from the two variables' values (null when unset): $XDG_CONFIG_HOME when
/// it is an absolute path (the base directory rules ignore a relative one, and unset and empty
/// mean the same), else $HOME/.config when $HOME is absolute, else none.
ConfigDirs configDirs(const char* xdgConfigHome, const char* home);

/// configDirs() of this process's environment.
ConfigDirs configDirsFromEnvironment();

/// The places `name` is looked for, in order: ./name, then name in the user's and the system's
/// directory (the user's left out when it is not known).
std::vector<std::string> configPlaces(std::string_view name, const ConfigDirs& dirs);

/// Whether something is at `path` (stat() succeeds: a dangling link is nothing).
bool pathExists(const std::string& path);

/// The settings file to read: `chosen` as it is when not empty (opening it reports whether it is
/// there), else the first of configPlaces() that `exists` finds. When none is found, throws
/// FatalError with one line, "cannot open NAME: No such file or directory (looked for ...)",
/// naming every place and pelta(1).
std::string findConfigFile(std::string_view name, const std::string& chosen, const ConfigDirs& dirs,
                           const std::function<bool(const std::string&)>& exists = pathExists);

/// The settings file's text, and in `path` the file read: the file `chosen` names, else the first
/// of configPlaces() that holds one. When none is found and `optional` (the command line sets
/// what the file would), "" and an empty `path`. Throws ConfigError with one line when the file
/// is not found (findConfigFile()'s) or cannot be read.
std::string readSettingsFile(std::string_view name, const std::string& chosen, bool optional,
                             const ConfigDirs& dirs, std::string& path);

}  // namespace pelta
