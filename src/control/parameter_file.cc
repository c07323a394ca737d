/*
 * Turns the text of the parameter file and the command line's options into fields of Settings.
 * applyParameters cuts the text into lines, applyParameterLine matches the start of a line against
 * the keys, and small readers check the value and convert it. A value that fails its check throws
 * ConfigError, which leaves the lines before it applied and the rest unread. applyOptions has to
 * run after applyParameters, since it overwrites what the file set and takes the missing half of a
 * RIGCTLD address from it.
 */
#include "control/parameter_file.h"

#include <cmath>
#include <optional>
#include <string>

#include "control/command_line.h"
#include "core/errors.h"
#include "core/host_port.h"
#include "core/text.h"

namespace pelta {

// Stops at the first character that does not fit and ignores the rest, so a caller that needs the
// whole text to be a number checks that first, as readColour does.
double readColourNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  double sign = 1;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
  double value = 0, scale = 0;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      // A scale of 0 means no point has been seen; after one it is the weight of the next digit.
      // "1.6" gives 1, then 1 + 6 * 0.1, and a second point would end the number.
      if (scale == 0) {
        value = value * 10 + (s[i] - '0');
      } else {
        value += (s[i] - '0') * scale;
        scale /= 10;
      }
    } else if (s[i] == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return sign * value;
}

namespace {

/// A value without the blanks around it.
std::string_view withoutBlanks(std::string_view value) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  // The view points into the caller's characters and lasts no longer than they do. Only spaces are
  // dropped: a tab stays and makes the readers refuse the value.
  return value;
}

/// Ends start-up: the line's key and value, and what the key takes.
[[noreturn]] void refuse(std::string_view line, std::string_view takes) {
  throw ConfigError(shownText(line) + " in " + kParameterFile + ": takes " + std::string(takes));
}

/// CLIENTS=ALL|TUNE|READ, blanks around it taken; anything else ends start-up naming what the
/// key takes.
ClientAccess readClientAccess(const std::string& value) {
  const std::string_view word = withoutBlanks(value);
  if (word == "ALL") return ClientAccess::kAll;
  if (word == "TUNE") return ClientAccess::kTune;
  if (word == "READ") return ClientAccess::kRead;
  throw ConfigError("CLIENTS=" + value + " in " + kParameterFile + ": takes ALL, TUNE or READ");
}

/// A colour: blanks, then digits with at most one decimal point (a fraction is rounded), and
/// nothing after them but blanks; from 0 to 31 once rounded.
std::optional<double> readColour(std::string_view value) {
  value = withoutBlanks(value);
  if (value.empty() || value.size() > 16) return std::nullopt;
  // Signs and exponents fail here as well, so readColourNumber is handed nothing but digits and
  // points.
  if (value.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  if (value.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  if (value.find('.') != value.rfind('.')) return std::nullopt;
  const double number = readColourNumber(value);
  // Only the range check uses the rounded number. 31.4 passes and is returned as 31.4, while 31.5
  // rounds to 32 and is refused.
  const double rounded = std::round(number);
  if (!(rounded >= 0 && rounded <= 31)) return std::nullopt;
  return number;
}

/// TXLIMIT=seconds, 0 for no limit: a whole number from 0 to 86400, blanks around it taken.
int readTransmitLimit(const std::string& value) {
  constexpr int kMost = 86400;
  const std::string_view digits = withoutBlanks(value);
  int seconds = 0;
  // Five digits are enough for 86400 and keep the sum at 99999 or below, so the int cannot
  // overflow. Leading zeros count towards the five.
  bool ok = !digits.empty() && digits.size() <= 5;
  for (char c : digits) {
    if (c < '0' || c > '9') ok = false;
    if (ok) seconds = seconds * 10 + (c - '0');
  }
  if (!ok || seconds > kMost) {
    throw ConfigError("TXLIMIT=" + value + " in " + kParameterFile +
                      ": takes a number of seconds from 0 (no limit) to 86400");
  }
  return seconds;
}

}  // namespace

bool portUsable(const std::string& value) {
  if (value.size() == 1 && value[0] >= '1' && value[0] <= '4') return true;
  // Only the leading slash is looked at, not whether such a device exists.
  if (!value.empty() && value[0] == '/') return true;
  return parseHostPort(value).has_value();
}

bool listenUsable(const std::string& value) {
  if (value.empty()) return true;
  if (value.find(':') == std::string::npos) return portNumber(value).has_value();
  return parseHostPort(value).has_value();
}

void applyParameterLine(std::string_view line, Settings& settings) {
  // Columns count from 1: a six-letter key fills 1 to 6, column 7 is the separator, whatever
  // character it is, and the value starts at 8. For the seven-letter keys below it starts at 9,
  // for COM at 5.
  const std::string key6 = mid(line, 1, 6);
  Colour* colours[] = {&settings.colorA, &settings.colorB, &settings.colorC,
                       &settings.colorD, &settings.colorE, &settings.colorI};
  if (key6 == "MYCALL") {
    settings.myCall = mid(line, 8, std::string_view::npos);
    return;
  }
  for (Colour* colour : colours) {
    if (key6 == colour->key) {
      const std::optional<double> value = readColour(mid(line, 8, std::string_view::npos));
      if (!value) refuse(line, "a colour number from 0 to 31");
      colour->value = *value;
      return;
    }
  }
  if (mid(line, 1, 7) == "RIGCTLD") {
    settings.rigctld = mid(line, 9, std::string_view::npos);
    if (!listenUsable(settings.rigctld)) {
      refuse(line, "PORT or HOST:PORT, the port from 1 to 65535");
    }
    return;
  }
  if (mid(line, 1, 7) == "CLIENTS") {
    settings.clients = readClientAccess(mid(line, 9, std::string_view::npos));
    return;
  }
  if (mid(line, 1, 7) == "TXLIMIT") {
    settings.txLimitSeconds = readTransmitLimit(mid(line, 9, std::string_view::npos));
    return;
  }
  // Three letters decide, so a longer word that begins with them is a COM line too: COMPORT=1
  // yields the value "ORT=1", which portUsable refuses.
  if (mid(line, 1, 3) == "COM") {
    settings.portText = mid(line, 5, std::string_view::npos);
    settings.portFromFile = true;
    if (!portUsable(settings.portText)) {
      refuse(line, "1 to 4, a device path, or HOST:PORT with the port from 1 to 65535");
    }
  }
}

void applyOptions(const SettingsOptions& options, Settings& settings) {
  if (options.port) {
    settings.portText = *options.port;
    settings.portFromFile = true;  // named, not the default
  }
  if (options.listenPort || options.listenHost) {
    // A RIGCTLD that does not parse as HOST:PORT is a bare port or empty, so it serves as the port
    // with no host.
    std::string host, port = settings.rigctld;
    if (const std::optional<HostPort> address = parseHostPort(settings.rigctld)) {
      host = address->host;
      port = address->port;
    }
    if (options.listenPort) port = *options.listenPort;
    if (options.listenHost) host = *options.listenHost;
    if (port.empty()) port = "4532";  // rigctld's own
    // The brackets keep the colons of an IPv6 address apart from the one before the port: host
    // "::" and port 4540 become "[::]:4540".
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    settings.rigctld = host.empty() ? port : host + ":" + port;
  }
  // A model of 0 stands for no model named and leaves the setting alone. The verbose option can
  // only switch the log on.
  if (options.model != 0) settings.expectedModel = options.model;
  if (options.verbose) settings.verbose = true;
}

void applyParameters(std::string_view text, Settings& settings) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    applyParameterLine(line, settings);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace pelta
