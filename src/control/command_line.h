// The program's command line: the settings file to read (--config), what rigctld's options set
// over it (-r, -t, -T, -s, -m, -v), the memory backup or restore to run without the screen
// (--save-memories, --load-memories), the server without the screen (--serve), or --list,
// --help or --version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelta {

/// What rigctld's options set over the parameter file; each one unset leaves the file's value.
struct SettingsOptions {
  std::optional<std::string> port;        ///< -r, --rig-file: COM
  std::optional<std::string> listenPort;  ///< -t, --port: RIGCTLD's port
  std::optional<std::string> listenHost;  ///< -T, --listen-addr: RIGCTLD's address
  int model = 0;                          ///< -m, --model: a Hamlib model number of the family
  bool verbose = false;                   ///< -v, --verbose
  /// The options that set what the file holds, as typed ("-r", "--port"), in order.
  std::vector<std::string> given;
  /// True when an option sets what the file holds (-r, -t, -T): then no file is needed.
  bool setsFile() const { return !given.empty(); }
};

struct CommandLine {
  enum class Action {
    kRun,           // start the program (text is empty)
    kSaveMemories,  // read the radio's memories into memoryFile, without the screen
    kLoadMemories,  // put memoryFile's channels into the radio, without the screen
    kServe,         // serve the radio to rigctld clients, without the screen
    kRelease,       // put a transmitting radio back to receive, then end
    kVersion,       // print text on stdout, exit 0
    kHelp,          // print text on stdout, exit 0
    kList,          // print text (the models) on stdout, exit 0
    kError,         // print text on stderr, exit kBadArgumentsStatus
  } action;
  /// What to print, exactly as it is: the version line, the help text or the one-line error.
  /// Every non-empty text ends in a line end.
  std::string text;
  /// For kRun, kServe, kRelease and the memory actions: the settings file --config or -c names;
  /// empty when the usual places are searched.
  std::string configFile;
  /// For kSaveMemories and kLoadMemories: the file to write or read (a non-empty name).
  std::string memoryFile;
  /// For kRun, kServe and the memory actions: what the options set over the file.
  SettingsOptions options;
};

/// The exit status for arguments the program does not take.
inline constexpr int kBadArgumentsStatus = 2;

/// The program's version as "pelta 1.1.0" (from the build's project version), no line end.
std::string versionLine();

/// The program's arguments (argv[1..]): none runs the program; `--config FILE`, `--config=FILE`
/// or `-c FILE` once runs it on FILE (a non-empty name); `--save-memories FILE` or
/// `--load-memories FILE` (or `=FILE`), one of them once, runs the memory backup or restore
/// instead; `--serve` once (without a memory action) serves the radio without the screen;
/// `--release` in its place puts a transmitting radio back to receive and ends.
/// rigctld's options go with any of these, each once, as `-r DEV`, `-rDEV`, `--rig-file DEV` or
/// `--rig-file=DEV`: -r (a port COM takes), -t (a port number), -T (an address or host name),
/// -s (4800 alone), -m (a Hamlib model number of the family), -v (no value, repeatable).
/// --version, --help (-h) or --list (-l) alone print to stdout and exit 0. Anything else
/// is a one-line error and exit status 2: naming the first argument that is not taken ("pelta:
/// unknown argument 'x' (try --help)"), the value refused, or every option of rigctld's that
/// pelta does not take.
CommandLine parseCommandLine(std::span<const std::string_view> args);

/// `text` (an argument, a path) as an error line shows it: control bytes as \xNN, so that it
/// cannot move the cursor or change the terminal's modes.
std::string shownText(std::string_view text);

}  // namespace pelta
