/*
 * Builds one line of text from its parts, leaving out the holder when it is empty and adding an
 * access note just for kTune and kRead.
 */
#include "screen/server_line.h"

namespace pelta {

namespace {
constexpr const char* kDot = " \xfa ";  // the middle dot of code page 437, with its blanks
}  // namespace

std::string serverLine(const std::string& address, int clients, const std::string& holder,
                       ClientAccess access) {
  std::string line = "rigctld " + address + kDot + std::to_string(clients) +
                     (clients == 1 ? " client" : " clients");
  // The std::string is needed: two C strings cannot be joined with +.
  if (!holder.empty()) line += kDot + std::string("TX by ") + holder;
  if (access == ClientAccess::kTune) line += kDot + std::string("CLIENTS=TUNE");
  if (access == ClientAccess::kRead) line += kDot + std::string("CLIENTS=READ");
  return line;
}

}  // namespace pelta
