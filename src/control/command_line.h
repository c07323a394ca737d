// The program's command line: pelta takes its settings from PELTA.PRM, so the only arguments are
// --help and --version.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pelta {

struct CommandLine {
  enum class Action {
    kRun,      // no arguments: start the program (text is empty)
    kVersion,  // print text on stdout, exit 0
    kHelp,     // print text on stdout, exit 0
    kError,    // print text on stderr, exit kBadArgumentsStatus
  } action;
  /// What to print, exactly as it is: the version line, the help text or the one-line error.
  /// Every non-empty text ends in a line end.
  std::string text;
};

/// The exit status for arguments the program does not take.
inline constexpr int kBadArgumentsStatus = 2;

/// The program's version as "pelta 1.1.0" (from the build's project version), no line end.
std::string versionLine();

/// The program's arguments (argv[1..]): none runs the program; --version or --help alone print
/// to stdout and exit 0; anything else is a one-line error naming the first argument that is not
/// taken (e.g. "pelta: unknown argument 'x' (try --help)") and exit status 2.
CommandLine parseCommandLine(std::span<const std::string_view> args);

}  // namespace pelta
