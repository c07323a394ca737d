#include "control/screenless.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "control/command_line.h"
#include "control/config_location.h"
#include "control/parameter_file.h"
#include "core/epoll_waiter.h"
#include "core/errors.h"
#include "core/signals.h"
#include "core/system_clock.h"
#include "link/device_port.h"

namespace pelta {
namespace {

/// No terminal: nothing is drawn, no key comes, a beep is silent.
class NoTerminal : public Console {
 public:
  void render(ScreenBuffer&) override {}
  void beep() override {}
  void collectInput() override {}
  std::string takeKey() override { return ""; }
  bool keyWaiting() override { return false; }
  std::optional<Millis> inputDeadline() override { return std::nullopt; }
};

/// The events on stderr, each a line of its own.
class StderrLog : public EventLog {
 public:
  void line(std::string_view text) override {
    const std::string out = "pelta: " + shownText(text) + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  }
};

/// No log: a job that prints its own lines.
class NoLog : public EventLog {
 public:
  void line(std::string_view) override {}
};

/// Why the run ends on `sig`, for the log.
std::string signalReason(int sig) {
  switch (sig) {
    case SIGTERM:
      return "asked to stop (SIGTERM)";
    case SIGINT:
      return "interrupted (SIGINT)";
    case SIGHUP:
      return "hung up (SIGHUP)";
  }
  return "signal " + std::to_string(sig);
}

/// Where the settings came from: "settings from ./PELTA.PRM", "... and -r, -t", or only the
/// options.
std::string settingsOrigin(const std::string& path, const SettingsOptions& options) {
  std::string named;
  for (const std::string& o : options.given) named += (named.empty() ? "" : ", ") + o;
  if (path.empty()) return "settings from the command line (" + named + "), no PELTA.PRM";
  return "settings from " + path + (named.empty() ? "" : " and " + named);
}

}  // namespace

int runScreenless(const ScreenlessRun& run) {
  installSignalHandlers(nullptr);  // no terminal to restore
  SystemClock clock;
  EpollWaiter waiter(clock);
  DevicePort port;
  NoTerminal console;
  StderrLog stderrLog;
  NoLog noLog;
  EventLog& log = run.logEvents ? static_cast<EventLog&>(stderrLog) : noLog;
  const ConfigDirs configDirs = configDirsFromEnvironment();
  std::string settingsPath;
  auto readFile = [&](const std::string& name) {
    if (name != kParameterFile) return readTextFile(name);
    return readSettingsFile(name, run.configFile, run.options.setsFile(), configDirs, settingsPath);
  };
  Program program(Platform{.clock = clock,
                           .waiter = waiter,
                           .console = console,
                           .port = port,
                           .readFile = readFile,
                           .log = &log,
                           .options = run.options});
  program.setWakeHook([&] {
    if (const int sig = takeTerminationSignal()) {
      // Asked to stop (systemd's SIGTERM, Ctrl-C): a normal end.
      const int exitCode = run.signalStatus ? run.signalStatus(sig) : sig == SIGHUP ? 128 + sig : 0;
      program.leave([exitCode] { throw ProgramExit{exitCode, false}; }, signalReason(sig));
    }
  });
  if (run.prepare) run.prepare(program);

  int exitCode = 0;
  try {
    program.runScreenless([&](const Settings& settings) {
      if (run.needsServer && settings.rigctld.empty()) {
        throw ConfigError(settingsPath.empty()
                              ? "--serve needs a RIGCTLD line or -t PORT"
                              : "--serve needs a RIGCTLD line in " + settingsPath + " or -t PORT");
      }
      log.line(settingsOrigin(settingsPath, run.options));
    });
  } catch (const ProgramExit& e) {
    exitCode = e.exitCode;
  } catch (const std::exception& e) {
    // An error the loop ended the program on was logged before "stopping".
    if (run.failed) {
      run.failed(e.what());
    } else if (!program.leaving()) {
      log.line(e.what());
    }
    exitCode = dynamic_cast<const ConfigError*>(&e) ? kConfigExitCode : 1;
  }
  port.close();
  return exitCode;
}

}  // namespace pelta
