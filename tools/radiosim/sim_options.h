// Command-line options of the radiosim binary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace radiosim {

/// The seed line noise uses unless --noise-seed names another: runs repeat exactly.
inline constexpr std::uint64_t kDefaultNoiseSeed = 1;

struct Options {
  std::string link;              ///< --link PATH: symlink to the pty slave ("" none).
  std::string log;               ///< --log FILE: every command received, with a timestamp.
  char model = '4';              ///< --model DIGIT: identity digit.
  bool silent = false;           ///< --silent: answer nothing (commands still act).
  int delayMs = 0;               ///< --delay MS: hold every reply back this long.
  int chunk = 0;                 ///< --chunk N: cut replies into pieces of N bytes (0 whole).
  int gapMs = 0;                 ///< --gap MS: time between two pieces.
  bool garbage = false;          ///< --garbage: junk bytes between replies.
  bool pace = false;             ///< --pace: 4800 baud 8N2 timing both ways.
  double frontPanelSeconds = 0;  ///< --front-panel SECONDS: a front-panel change that often.
  long frontPanelCount = 0;      ///< --front-panel-count N: stop after N changes (0 never).
  std::string stateFile;         ///< --state FILE: the current status report, kept up to date.
  long floodBytes = 0;           ///< --no-terminator-flood BYTES: sent before the first reply.
  int hangupAfterMs = -1;        ///< --hangup-after MS: close the pty then (-1 never).
  int replugCloseMs = -1;        ///< --replug MS1:MS2, first half (-1 never).
  int replugOpenMs = -1;         ///< --replug MS1:MS2, second half.
  double noise = 0;              ///< --noise P: chance that a byte sent is damaged (0 none).
  std::uint64_t noiseSeed = kDefaultNoiseSeed;  ///< --noise-seed N.
  int noiseForMs = -1;  ///< --noise-for MS: noise only that long after the first input (-1 ever).
  long truncateReports = 0;  ///< --truncate-report N: the next N status reports cut short.
  long channelLetters = 0;   ///< --letters-in-channel N: the next N reports with "AB" as channel.
  long hundredsInFrequency = 0;  ///< --hundreds-in-frequency N: the next N reports 100 MHz up.
  std::string rejectPrefix;      ///< --reject PREFIX: commands beginning so get "?;".
  long lostTerminators = 0;      ///< --lose-terminator N: the next N replies without their ";".
  int powerOffMs = -1;           ///< --power-cycle MS1:MS2, first half (-1 never).
  int powerOnMs = -1;            ///< --power-cycle MS1:MS2, second half.
  std::string memoryFile;        ///< --memory FILE: the memory channels, kept across restarts.
  bool transmitting = false;     ///< --transmitting: keyed from the start.
  int pttAtMs = -1;              ///< --ptt-at MS: keyed at its own PTT then (-1 never).
  bool help = false;             ///< --help.
};

struct ParsedOptions {
  Options options;
  std::string error;  ///< Empty when the command line was valid.
};

/// Parses the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string_view>& args);

/// The --help text.
std::string usage();

}  // namespace radiosim
