/*
 * Turns the command line into an options record and supplies the help text. parseOptions walks the
 * arguments once from left to right, matching each against a chain of names and handing its value
 * to one of the small parsers above it. The first bad argument ends the walk with an error
 * message, and rules that tie two options together are tested after the walk, so the order of the
 * options does not matter. Nothing is printed or opened here: the caller gets the options and the
 * error text and acts on them.
 */
#include "radiosim/sim_options.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace radiosim {
namespace {

// Succeeds only when the whole of `text` is one number of at least `min`: "x", "", "12ms", "+5"
// and " 5" all fail, as does a number too large for T. `out` is written only on success, so a
// failed parse leaves it as it was. T is deduced from both `out` and `min`, which must therefore
// have the same type; that is why callers pass 1L for a long and std::uint64_t{0} for the seed.
template <typename T>
bool parseNumber(std::string_view text, T& out, T min) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops quietly at the first character that doesn't fit, so `ptr != end` is what
  // catches trailing text such as the "ms" of "12ms".
  if (ec != std::errc() || ptr != end || value < min) return false;
  out = value;
  return true;
}

/// A probability: a decimal number from 0 to 1.
bool parseProbability(std::string_view text, double& out) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Written as a negated range test so that "nan", which from_chars accepts for a double, is
  // refused too: both comparisons are false for it.
  if (ec != std::errc() || ptr != end || !(value >= 0 && value <= 1)) return false;
  out = value;
  return true;
}

/// "MS1:MS2", two times in milliseconds, the second not before the first.
bool parseInterval(std::string_view text, int& first, int& second) {
  const std::size_t colon = text.find(':');
  // The first time becomes the minimum of the second. "200:500" gives 200 and 500, "100:100"
  // passes, and "500:200" fails because 200 is below 500, though `first` has by then been set to
  // 500. A second colon fails as trailing text.
  return colon != std::string_view::npos && parseNumber(text.substr(0, colon), first, 0) &&
         parseNumber(text.substr(colon + 1), second, first);
}

}  // namespace

// The text is kept by hand beside the chain in parseOptions, so a new option needs an entry in
// both; the test of --help looks for many of the names. Line breaks and spaces are printed as they
// stand. Quotes and parentheses need no escape, but a closing parenthesis directly followed by a
// double quote would end the literal.
std::string usage() {
  return R"(usage: radiosim [options]

A simulated Kenwood TS-440S on a pseudo-terminal. Prints the pty's slave path on stdout (one line;
a new line after every --replug) and serves CAT commands on it until SIGTERM or SIGINT.

  --link PATH              make PATH a symlink to the pty slave (removed at exit)
  --log FILE               log every command received, one a line, after a monotonic timestamp
                           in seconds
  --model DIGIT            identity digit: 1 TS-940, 2 TS-811, 3 TS-711, 4 TS-440 (default),
                           6 TS-140, anything else an unknown model
  --silent                 answer nothing (commands still take effect)
  --delay MS               hold every reply back MS milliseconds
  --chunk N                send replies in pieces of N bytes ...
  --gap MS                 ... MS milliseconds apart (default 0)
  --garbage                send junk (control bytes, escape sequences, 8-bit bytes; never ";")
                           after every reply
  --pace                   pace output, and reading, at 4800 baud 8N2 (11 bits, ~2.29 ms a byte)
  --front-panel SECONDS    make a change at the radio's controls every SECONDS (fractions allowed)
  --front-panel-count N    stop the front-panel changes after N of them
  --state FILE             keep FILE holding the radio's current status report ("IF...;")
  --no-terminator-flood BYTES
                           before the first reply, send BYTES bytes without any ";"
  --hangup-after MS        close the pty after MS milliseconds and keep running without it
  --replug MS1:MS2         (needs --link) at MS1 remove the symlink and close the pty; at MS2
                           open a new pty, print its path and point the symlink at it
  --noise P                damage each byte the radio sends (replies, reports, the flood; not
                           the --garbage junk) with chance P, 0 to 1: with equal chance one
                           random bit is flipped or the byte is lost. ";" can be lost too, and
                           a flip can make one
  --noise-seed N           seed of the noise, 0 to 2^64-1 (default 1: every run damages alike)
  --noise-for MS           noise only on replies made within MS milliseconds of the first byte
                           the controller writes (nothing is damaged before that byte); then the
                           line is clean again. Without it the noise lasts for ever.
                           --noise-seed and --noise-for need --noise
  --truncate-report N      cut the next N status reports ("IF...;", automatic or the answer to
                           "IF;") short: their first 20 characters, then ";"
  --letters-in-channel N   put "AB" in the memory-channel field (positions 27-28) of the next N
                           status reports. A report both apply to is cut short after its letters
  --reject PREFIX          answer "?;" to every command that begins with PREFIX ("FN1"),
                           which then changes nothing
  --hundreds-in-frequency N  put "1" in the hundreds-of-megahertz digit (position 5) of the next
                           N status reports: 14.016 MHz reads as 114.016 MHz
  --lose-terminator N      drop the ";" of the next N replies the radio sends (answers, "?;"
                           and status reports alike), then end replies normally
  --power-cycle MS1:MS2    switch the radio off at MS1 milliseconds and on again at MS2: while
                           off it takes no command, answers nothing and sends no report (output
                           not yet sent is lost); it comes back with automatic reports off, not
                           transmitting, VFOs, memories and other settings kept
  --memory FILE            keep the 100 memory channels in FILE: read at start when it exists
                           (channels it does not list are empty), written after every change
                           (to FILE.tmp, then renamed). Without it, channels 00-05 start stored
  --transmitting           start transmitting, as a radio whose controller ended while it was
                           keyed
  --ptt-at MS              key the radio at its own PTT (a microphone or foot switch) MS
                           milliseconds after the start; it transmits until a command unkeys it
  --help                   show this text
)";
}

// A non-empty `error` in the result means the arguments were refused; the options read before that
// point are still filled in, so test the error first. An option given twice keeps its last value.
ParsedOptions parseOptions(const std::vector<std::string_view>& args) {
  ParsedOptions r;
  Options& o = r.options;
  bool noiseGiven = false;
  std::string_view noiseOptionGiven;  // --noise-seed or --noise-for, which need --noise
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view opt = args[i];
    // Steps `i` past the value so the loop doesn't read it as an option. The next argument is
    // taken whatever it looks like, even with leading dashes. At the end of the arguments it
    // returns false, and the && in each branch then skips the parsing.
    auto value = [&](std::string_view& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string_view v;
    bool ok = true;
    // Only sets a flag: the arguments after it are still checked, so "--help --bogus" yields an
    // error.
    if (opt == "--help" || opt == "-h") {
      o.help = true;
    } else if (opt == "--silent") {
      o.silent = true;
    } else if (opt == "--garbage") {
      o.garbage = true;
    } else if (opt == "--pace") {
      o.pace = true;
    } else if (opt == "--link") {
      ok = value(v) && !v.empty();
      o.link = v;
    } else if (opt == "--log") {
      ok = value(v) && !v.empty();
      o.log = v;
    } else if (opt == "--model") {
      // Exactly one character is required, so "44" fails, but it need not be a known model's
      // digit.
      ok = value(v) && v.size() == 1;
      if (ok) o.model = v[0];
    } else if (opt == "--delay") {
      ok = value(v) && parseNumber(v, o.delayMs, 0);
    } else if (opt == "--chunk") {
      ok = value(v) && parseNumber(v, o.chunk, 1);
    } else if (opt == "--gap") {
      ok = value(v) && parseNumber(v, o.gapMs, 0);
    } else if (opt == "--front-panel") {
      ok = value(v);
      if (ok) {
        // strtod needs a terminating null, which a string_view doesn't promise, hence the copy.
        const std::string text(v);
        char* end = nullptr;
        o.frontPanelSeconds = std::strtod(text.c_str(), &end);
        // The first test refuses text without a number, the second anything after it. The last
        // refuses 0, negative values and NaN.
        ok = end != text.c_str() && *end == '\0' && o.frontPanelSeconds > 0;
      }
    } else if (opt == "--front-panel-count") {
      ok = value(v) && parseNumber(v, o.frontPanelCount, 1L);
    } else if (opt == "--state") {
      ok = value(v) && !v.empty();
      if (ok) o.stateFile = std::string(v);
    } else if (opt == "--no-terminator-flood") {
      ok = value(v) && parseNumber(v, o.floodBytes, 1L);
    } else if (opt == "--hangup-after") {
      ok = value(v) && parseNumber(v, o.hangupAfterMs, 0);
    } else if (opt == "--noise") {
      ok = value(v) && parseProbability(v, o.noise);
      // A separate flag, because "--noise 0" is valid and must also satisfy the options that
      // depend on --noise.
      noiseGiven = ok;
    } else if (opt == "--noise-seed") {
      // The seed is unsigned, so from_chars itself refuses a minus sign, and 2^64 fails as out of
      // range; the minimum of 0 excludes nothing.
      ok = value(v) && parseNumber(v, o.noiseSeed, std::uint64_t{0});
      noiseOptionGiven = opt;
    } else if (opt == "--noise-for") {
      ok = value(v) && parseNumber(v, o.noiseForMs, 1);
      noiseOptionGiven = opt;
    } else if (opt == "--truncate-report") {
      ok = value(v) && parseNumber(v, o.truncateReports, 1L);
    } else if (opt == "--letters-in-channel") {
      ok = value(v) && parseNumber(v, o.channelLetters, 1L);
    } else if (opt == "--reject") {
      ok = value(v) && !v.empty();
      if (ok) o.rejectPrefix = std::string(v);
    } else if (opt == "--hundreds-in-frequency") {
      ok = value(v) && parseNumber(v, o.hundredsInFrequency, 1L);
    } else if (opt == "--lose-terminator") {
      ok = value(v) && parseNumber(v, o.lostTerminators, 1L);
    } else if (opt == "--replug") {
      ok = value(v) && parseInterval(v, o.replugCloseMs, o.replugOpenMs);
    } else if (opt == "--power-cycle") {
      ok = value(v) && parseInterval(v, o.powerOffMs, o.powerOnMs);
    } else if (opt == "--memory") {
      ok = value(v) && !v.empty();
      if (ok) o.memoryFile = std::string(v);
    } else if (opt == "--transmitting") {
      o.transmitting = true;
    } else if (opt == "--ptt-at") {
      ok = value(v) && parseNumber(v, o.pttAtMs, 0);
    } else {
      // Names are compared whole, so "--delay=5" and stray words end up here as well.
      r.error = "unknown option " + std::string(opt);
      return r;
    }
    if (!ok) {
      r.error = "bad or missing value for " + std::string(opt);
      return r;
    }
  }
  // parseInterval lets no negative time through, so a value of 0 or more shows that --replug was
  // given.
  if (o.replugCloseMs >= 0 && o.link.empty()) r.error = "--replug needs --link";
  // Checked here rather than in the loop so that --noise may follow its dependent options. If both
  // were given without it, the message names the later one; it also replaces a --replug error set
  // just above.
  if (!noiseOptionGiven.empty() && !noiseGiven)
    r.error = std::string(noiseOptionGiven) + " needs --noise";
  return r;
}

}  // namespace radiosim
