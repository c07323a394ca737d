/*
 * Turns the radio's memory channels into lines of text and back, and moves that text to and from
 * disk. Formatting walks the channels in order and writes only the halves in use, while parsing
 * takes the lines in any order and starts from an image whose halves are all empty. Parsing is all
 * or nothing: the first bad line gives an error and no image. Loading and saving wrap these two
 * text functions and put the file's path in front of the errors.
 */
#include "radiosim/memory_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace radiosim {
namespace {

constexpr std::string_view kHeader =
    "# radiosim memory channels: channel half hertz mode lockout\n";

// Splits at runs of blanks and tabs. The pieces are views into the caller's text, so they must not
// outlive it.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t begin = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave nothing between begin and i, and without this check they would count
    // as an extra, empty field.
    if (i > begin) out.push_back(line.substr(begin, i - begin));
  }
  return out;
}

// An empty field is no number, and a sign counts as a non-digit.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void appendLine(std::string& out, int channel, const char* half, const MemoryChannel& m) {
  if (!m.used) return;
  // Room to spare: with a two-digit channel, a 20-character hertz value and an 11-character mode,
  // the line has 41 characters.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d %s %lld %d %d\n", channel, half,
                static_cast<long long>(m.hz), m.mode, m.lockout ? 1 : 0);
  out += buf;
}

}  // namespace

MemoryImage memoryOf(const RadioState& state) {
  return {state.memory, state.transmit};
}

void setMemory(RadioState& state, const MemoryImage& image) {
  state.memory = image.receive;
  state.transmit = image.transmit;
}

std::string formatMemoryFile(const MemoryImage& image) {
  std::string out(kHeader);
  for (int ch = 0; ch < kChannels; ++ch) {
    appendLine(out, ch, "rx", image.receive[ch]);
    if (ch >= kFirstSplitChannel)
      appendLine(out, ch, "tx", image.transmit[ch - kFirstSplitChannel]);
  }
  return out;
}

ParsedMemory parseMemoryFile(std::string_view text, std::int64_t minHz, std::int64_t maxHz) {
  MemoryImage image;
  // One flag for each half: the receive halves come first, then the transmit halves.
  std::array<bool, kChannels + kSplitChannels> seen{};
  int number = 0;
  while (!text.empty()) {
    // Counts blank and comment lines too, so the number in an error is the one an editor shows.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, as substr() takes everything up to the end when
    // find() gives npos.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> f = fields(line);
    if (f.empty() || f[0].starts_with('#')) continue;
    auto fail = [&](const char* what) {
      return ParsedMemory{std::nullopt, "line " + std::to_string(number) + ": " + what};
    };
    if (f.size() != 5) return fail("want: channel half hertz mode lockout");
    if (f[0].size() != 2 || !allDigits(f[0])) return fail("channel is not two digits");
    const int channel = (f[0][0] - '0') * 10 + (f[0][1] - '0');
    if (f[1] != "rx" && f[1] != "tx") return fail("half is not rx or tx");
    const bool transmit = f[1] == "tx";
    // Has to come before the subtractions below, which would give an index below zero for a lower
    // channel.
    if (transmit && channel < kFirstSplitChannel) return fail("only channels 90-99 have a tx half");
    std::int64_t hz = 0;
    const auto [ptr, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), hz);
    // from_chars() would take a leading minus, so the digits are checked separately. A number too
    // big for 64 bits shows up in ec and leaves hz at 0.
    if (!allDigits(f[2]) || ec != std::errc() || ptr != f[2].data() + f[2].size() || hz < minHz ||
        hz > maxHz)
      return fail("frequency is not in the model's band");
    if (f[3].size() != 1 || f[3][0] < '1' || f[3][0] > '7') return fail("mode is not 1-7");
    if (f[4] != "0" && f[4] != "1") return fail("lockout is not 0 or 1");
    // With 100 channels and the split ones starting at 90, "95 rx" has slot 95 and "95 tx" has
    // slot 105.
    const std::size_t slot = transmit ? kChannels + channel - kFirstSplitChannel : channel;
    if (seen[slot]) return fail("this half is listed twice");
    seen[slot] = true;
    MemoryChannel& m =
        transmit ? image.transmit[channel - kFirstSplitChannel] : image.receive[channel];
    m = {true, hz, f[3][0] - '0', f[4] == "1"};
  }
  return {image, ""};
}

ParsedMemory loadMemoryFile(const std::string& path, std::int64_t minHz, std::int64_t maxHz) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) return {};
    return {std::nullopt, path + ": " + std::strerror(errno)};
  }
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  // fread() returns 0 at the end of the file and on an error alike. Only ferror() tells them
  // apart, and it must be asked before the stream is closed.
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) return {std::nullopt, path + ": read failed"};
  ParsedMemory parsed = parseMemoryFile(text, minHz, maxHz);
  if (!parsed.image) parsed.error = path + ": " + parsed.error;
  return parsed;
}

std::string saveMemoryFile(const std::string& path, const MemoryImage& image) {
  // The temporary file sits in the same directory as its target, because rename() cannot cross
  // file systems.
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return tmp + ": " + std::strerror(errno);
  const std::string text = formatMemoryFile(image);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose() comes first in the condition so that the file is closed even after a short write. It
  // can also fail itself, when buffered bytes reach the disk only now.
  if (std::fclose(f) != 0 || !written) return tmp + ": write failed";
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return path + ": " + std::strerror(errno);
  return "";
}

}  // namespace radiosim
