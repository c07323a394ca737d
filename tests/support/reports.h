// Replies in the radio's own layouts, for tests.
#pragma once

#include <string>

namespace pelta::testing {

/// A 38-character status report.
struct Report {
  std::string hz = "00014025000";
  std::string offset = "+0120";
  char rit = '0', xit = '0';
  std::string channel = "05";
  char tx = '0', mode = '2', function = '0', scan = '0', split = '0';

  std::string text() const {
    return "IF" + hz + "     " + offset + rit + xit + " " + channel + tx + mode + function + scan +
           split + "    ;";
  }
};

inline std::string vfoReply(char vfo, const std::string& hz) {
  return std::string("F") + vfo + hz + ";";
}

/// A 24-character memory-channel reply.
inline std::string memoryReply(const std::string& channel, const std::string& hz, char mode) {
  return "MR0 " + channel + hz + mode + "0    ;";
}

}  // namespace pelta::testing
