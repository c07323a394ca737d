// The --memory file: the radio's 100 memory channels as text, so they outlive a restart.
//
// Format (one stored half a line; fields apart by blanks; empty halves are left out):
//
//   # radiosim memory channels: channel half hertz mode lockout
//   00 rx 3700000 1 0
//   95 rx 14195000 2 0
//   95 tx 14295000 2 1
//
// channel: two digits 00-99; half: "rx", or "tx" for channels 90-99 only; hertz: decimal digits
// inside the model's band; mode: the mode digit 1-7; lockout: 1 skipped by the memory scan, 0
// not. Blank lines and lines starting with "#" are ignored. The file is an exact image: a channel
// it does not list is empty, and the transmit half of 90-99 is whatever its "tx" line says.
// The text functions are pure; loadMemoryFile and saveMemoryFile do the file's I/O, a save
// going to "FILE.tmp" first and then renamed over FILE, so a reader never sees half a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "radiosim/radio_model.h"

namespace radiosim {

/// Every memory half the radio holds.
struct MemoryImage {
  std::array<MemoryChannel, kChannels> receive{};
  std::array<MemoryChannel, kSplitChannels> transmit{};
  bool operator==(const MemoryImage&) const = default;
};

MemoryImage memoryOf(const RadioState& state);
void setMemory(RadioState& state, const MemoryImage& image);

/// The file's text for `image`.
std::string formatMemoryFile(const MemoryImage& image);

struct ParsedMemory {
  std::optional<MemoryImage> image;  ///< Nothing when the text is not a valid file.
  std::string error;                 ///< "line N: what is wrong" (never the line's own bytes).
};

/// Reads the file's text; frequencies must lie in [minHz, maxHz].
ParsedMemory parseMemoryFile(std::string_view text, std::int64_t minHz, std::int64_t maxHz);

/// Reads FILE. A file that does not exist gives neither image nor error; an unreadable or
/// invalid one gives "FILE: ..." as the error.
ParsedMemory loadMemoryFile(const std::string& path, std::int64_t minHz, std::int64_t maxHz);

/// Writes `image` to FILE.tmp and renames it to FILE. Returns "" or "FILE: reason".
std::string saveMemoryFile(const std::string& path, const MemoryImage& image);

}  // namespace radiosim
