// A memory-channel file through the CHIRP CSV reader.
//
// Input: one byte that picks the model the file is read for (its value modulo 6: the TS-440S,
// TS-140S, TS-940S, TS-711, TS-811 or a model the table does not know), then the file's text.
//
// Checked: the reader gives channels or errors, never both. Each error is one line,
// "f.csv:LINE: ...", printable ASCII only, with LINE a line of the file. Without errors the
// channels are in channel order, each once, numbered 0-99; a channel is either empty (zero
// hertz, no mode, no lockout, no transmit half) or every half holds a frequency in the model's
// range and a mode of the radio, and channels 90-99 and only they have a transmit half. The
// file written for those channels has a line for each that is not empty under the header and
// reads back as the same channels without an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory/chirp_csv.h"

namespace {

using namespace pelta;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_chirp_csv: %s\n", what);
    std::abort();
  }
}

constexpr const char* kModels[] = {"440", "140", "940", "711", "811", "4XX"};
constexpr std::string_view kFile = "f.csv:";

void checkError(const std::string& error, std::size_t lines) {
  check(error.substr(0, kFile.size()) == kFile, "an error does not start with the file name");
  std::size_t at = kFile.size();
  std::size_t line = 0;
  while (at < error.size() && error[at] >= '0' && error[at] <= '9' && line <= lines) {
    line = line * 10 + static_cast<std::size_t>(error[at++] - '0');
  }
  check(line >= 1 && line <= lines, "an error names no line of the file");
  check(error.substr(at, 2) == ": ", "an error's line number is not followed by \": \"");
  for (char c : error) {
    check(c >= 0x20 && c < 0x7F, "an error holds a byte that is not printable ASCII");
  }
}

bool named(Mode mode) {
  return mode >= Mode::kLsb && mode <= Mode::kCwn;
}

void checkChannels(const std::vector<MemoryChannel>& channels, const ModelRange& model) {
  int last = -1;
  for (const MemoryChannel& c : channels) {
    check(c.number > last && c.number < kMemoryChannelCount, "channels out of order or range");
    last = c.number;
    if (c.empty()) {
      check(c == MemoryChannel{c.number, {}, false, std::nullopt}, "an empty channel holds more");
      continue;
    }
    check(model.holds(c.receive.frequency), "a receive frequency outside the model's range");
    check(named(c.receive.mode), "a receive half without a mode of the radio");
    check(c.transmit.has_value() == holdsTransmitHalf(c.number),
          "a transmit half on a channel below 90, or none on 90-99");
    if (c.transmit) {
      check(model.holds(c.transmit->frequency), "a transmit frequency outside the model's range");
      check(named(c.transmit->mode), "a transmit half without a mode of the radio");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ModelRange model = modelRange(kModels[data[0] % 6]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';

  const CsvResult result = readChirpCsv(text, "f.csv", model);
  check(result.errors.empty() || result.channels.empty(), "both channels and errors");
  for (const std::string& error : result.errors) checkError(error, lines);
  checkChannels(result.channels, model);

  const std::string written = writeChirpCsv(result.channels);
  std::size_t rows = 0;
  for (char c : written) rows += c == '\n';
  const auto used = static_cast<std::size_t>(std::count_if(
      result.channels.begin(), result.channels.end(), [](const auto& c) { return !c.empty(); }));
  check(rows == used + 1, "the written file is not a header and one row each");
  const CsvResult again = readChirpCsv(written, "f.csv", model);
  check(again.errors.empty(), "the written file reads with errors");
  check(again.channels == result.channels, "the written file reads as other channels");
  return 0;
}
