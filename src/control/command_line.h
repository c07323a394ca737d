// The program's command line: the settings file to read (--config), the memory backup or
// restore to run without the screen (--save-memories, --load-memories), the server without the
// screen (--serve), or --help or --version.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pelta {

struct CommandLine {
  enum class Action {
    kRun,           // start the program (text is empty)
    kSaveMemories,  // read the radio's memories into memoryFile, without the screen
    kLoadMemories,  // put memoryFile's channels into the radio, without the screen
    kServe,         // serve the radio to rigctld clients, without the screen
    kRelease,       // put a transmitting radio back to receive, then end
    kVersion,       // print text on stdout, exit 0
    kHelp,          // print text on stdout, exit 0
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
};

/// The exit status for arguments the program does not take.
inline constexpr int kBadArgumentsStatus = 2;

/// The program's version as "pelta 1.1.0" (from the build's project version), no line end.
std::string versionLine();

/// The program's arguments (argv[1..]): none runs the program; `--config FILE`, `--config=FILE`
/// or `-c FILE` once runs it on FILE (a non-empty name); `--save-memories FILE` or
/// `--load-memories FILE` (or `=FILE`), one of them once, with or without --config, runs the
/// memory backup or restore instead; `--serve` once (with or without --config, without a memory
/// action) serves the radio without the screen; `--release` in its place puts a transmitting
/// radio back to receive and ends; --version or --help (-h) alone print to stdout and exit
/// 0; anything else is a one-line error naming the first argument that is not taken (e.g. "pelta:
/// unknown argument 'x' (try --help)") and exit status 2.
CommandLine parseCommandLine(std::span<const std::string_view> args);

/// `text` (an argument, a path) as an error line shows it: control bytes as \xNN, so that it
/// cannot move the cursor or change the terminal's modes.
std::string shownText(std::string_view text);

}  // namespace pelta
