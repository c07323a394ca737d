/*
 * Formats radio values as panel text, picking decimal digits out of hertz by division and
 * remainder. Digits below ten hertz are cut off, not rounded.
 */
#include "status/panel_text.h"

#include <cstdio>
#include <cstdlib>

#include "cat/models.h"

namespace pelta {

// 144200000 gives 1, 44, 200 and 0, hence 144.200.00; 14025009 gives 14.025.00.
std::string frequencyText(Hertz hz) {
  const long hundreds = static_cast<long>(hz / 100000000 % 10);
  const long mhz = static_cast<long>(hz / 1000000 % 100);
  const long khz = static_cast<long>(hz / 1000 % 1000);
  const long tens = static_cast<long>(hz / 10 % 100);
  char text[16];
  if (hundreds != 0) {
    std::snprintf(text, sizeof text, "%ld%02ld.%03ld.%02ld", hundreds, mhz, khz, tens);
  } else {
    std::snprintf(text, sizeof text, "%02ld.%03ld.%02ld", mhz, khz, tens);
  }
  return text;
}

std::string offsetText(Hertz offset) {
  // The sign is taken off first because a remainder keeps it: -1270 becomes 1 and 27, printed as
  // -1.27.
  const Hertz magnitude = offset < 0 ? -offset : offset;
  char text[16];
  std::snprintf(text, sizeof text, "%c%ld.%02ld", offset < 0 ? '-' : '+',
                static_cast<long>(magnitude / 1000 % 10), static_cast<long>(magnitude / 10 % 100));
  return text;
}

std::string modeName(Mode mode) {
  return cat::panelModeName(mode);
}

std::string channelText(int channel) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", channel % 100);
  return text;
}

}  // namespace pelta
