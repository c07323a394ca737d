/*
 * Looks for a running owner of the configured port and, if one answers, prepares the greeting to
 * send it. The settings are read first because they name the port and supply the greeting's call
 * sign and colours. An empty result means that the settings could not be read or that no
 * connection was made.
 */
#include "control/attach_start.h"

#include <cctype>
#include <cstdio>

#include "attach/owner_socket.h"
#include "control/command_line.h"
#include "control/parameter_file.h"
#include "memory/csv_file_io.h"

namespace pelta {

namespace {

// Uses the shortest %g form, so 4.0 becomes 4, with at most six significant digits.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::optional<OwnerFound> findOwner(const std::string& chosen, const ConfigDirs& dirs,
                                    const std::string& kind) {
  Settings settings;
  try {
    applyParameters(readTextFile(findConfigFile(kParameterFile, chosen, dirs)), settings);
  } catch (const std::exception&) {
    return std::nullopt;  // the program's own start says what is wrong
  }
  const attach::Connection c = attach::connectToOwner(settings.portText);
  if (c.fd < 0) return std::nullopt;
  // The open descriptor goes to the caller with the result; nothing here closes it.
  OwnerFound found{c.fd, {}};
  found.hello.protocol = attach::kProtocolVersion;
  found.hello.version = versionLine();
  found.hello.kind = kind;
  found.hello.values["call"] = settings.myCall;
  for (const Colour& colour : {settings.colorA, settings.colorB, settings.colorC, settings.colorD,
                               settings.colorE, settings.colorI}) {
    std::string key = colour.key;
    // The cast keeps tolower defined for characters that are negative as plain char.
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    found.hello.values[key] = number(colour.value);
  }
  // Only whether the setting is filled in is passed on, not its text.
  found.hello.values["rigctld"] = settings.rigctld.empty() ? "0" : "1";
  return found;
}

}  // namespace pelta
