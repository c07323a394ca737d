// pelta: control a Kenwood TS-440S-family transceiver from the terminal.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "attach/screen_client.h"
#include "control/attach_start.h"
#include "control/attached_job_client.h"
#include "control/command_line.h"
#include "control/config_location.h"
#include "control/memory_backup.h"
#include "control/parameter_file.h"
#include "control/program.h"
#include "control/release.h"
#include "control/screenless.h"
#include "core/epoll_waiter.h"
#include "core/errors.h"
#include "core/signals.h"
#include "core/system_clock.h"
#include "link/device_port.h"
#include "memory/csv_file_io.h"
#include "screen/ncurses_console.h"

namespace {

/// The screenless memory backup or restore.
int runMemoryJob(const pelta::CommandLine& line) {
  using namespace pelta;
  const ScreenlessJob job{line.action == CommandLine::Action::kSaveMemories
                              ? MemoryJob::Kind::kSave
                              : MemoryJob::Kind::kLoad,
                          line.memoryFile, line.configFile, line.options};
  return pelta::runMemoryJob(job);
}

/// The screen attached to the pelta that owns the radio: the owner draws, this terminal shows.
int attachScreen(const pelta::OwnerFound& owner, pelta::Clock& clock,
                 pelta::NcursesConsole& console) {
  using namespace pelta;
  // This function takes over owner.fd and closes it before each of its returns. The greeting comes
  // before the console starts, so a refusal is printed on a terminal still in its normal state.
  const attach::Greeting greeting = attach::greet(owner.fd, owner.hello, 5000);
  if (!greeting.welcomed) {
    ::close(owner.fd);
    std::fprintf(stderr, "pelta: %s\n",
                 shownText(greeting.line.empty() ? "the pelta that owns the radio did not answer"
                                                 : greeting.line)
                     .c_str());
    return greeting.status;
  }
  try {
    console.start();
  } catch (const FatalError& e) {
    ::close(owner.fd);
    std::fprintf(stderr, "pelta: %s\n", e.what());
    return 1;
  }
  attach::Ending ending = attach::runAttachedScreen(owner.fd, clock, console);
  ::close(owner.fd);
  // Stopped before the ending is printed, or the line would go to the curses screen and be lost
  // with it. An ending marked toError goes to stderr with the "pelta: " prefix, any other to
  // stdout as it is.
  console.stop();
  if (!ending.line.empty()) {
    std::fprintf(ending.toError ? stderr : stdout, ending.toError ? "pelta: %s\n" : "%s\n",
                 shownText(ending.line).c_str());
  }
  return ending.status;
}

}  // namespace

// Handles the actions that need no screen first, then looks for a running owner to attach to, and
// builds a Program of its own only when there is none. From there on errors and endings are
// collected in local variables and printed at the bottom, once the terminal has been given back.
int main(int argc, char** argv) {
  using namespace pelta;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const CommandLine line = parseCommandLine(args);
  if (line.action == CommandLine::Action::kError) {
    std::fputs(line.text.c_str(), stderr);
    return kBadArgumentsStatus;
  }
  if (line.action == CommandLine::Action::kSaveMemories ||
      line.action == CommandLine::Action::kLoadMemories) {
    const bool save = line.action == CommandLine::Action::kSaveMemories;
    // Another pelta owns the radio: the job runs there, and the file is this one's to write.
    if (std::optional<OwnerFound> owner =
            findOwner(line.configFile, configDirsFromEnvironment(), save ? "save" : "load")) {
      return runAttachedJob(*owner, save ? MemoryJob::Kind::kSave : MemoryJob::Kind::kLoad,
                            line.memoryFile);
    }
    return runMemoryJob(line);
  }
  if (line.action == CommandLine::Action::kRelease)
    return runRelease(line.configFile, line.options);
  if (line.action == CommandLine::Action::kServe) {
    ScreenlessRun serve;
    serve.configFile = line.configFile;
    serve.options = line.options;
    serve.needsServer = true;
    return runScreenless(serve);
  }
  // Every action with work to do except kRun has returned by now; what is left only has text to
  // print, which counts as success.
  if (line.action != CommandLine::Action::kRun) {
    std::fputs(line.text.c_str(), stdout);
    return 0;
  }
  SystemClock clock;
  DevicePort port;
  NcursesConsole console(clock);
  // Before the terminal is taken over, so that nothing but our recorders is installed.
  installSignalHandlers(&NcursesConsole::emergencyRestore);
  const ConfigDirs configDirs = configDirsFromEnvironment();
  // With an owner found, this process becomes its screen: the Program below is not built and the
  // port object stays unused.
  if (std::optional<OwnerFound> owner = findOwner(line.configFile, configDirs, "screen")) {
    return attachScreen(*owner, clock, console);
  }
  try {
    console.start();
  } catch (const FatalError& e) {
    std::fprintf(stderr, "pelta: %s\n", e.what());
    return 1;
  }

  // The parameter file is looked up when the program reads it, so that a missing one ends the
  // program on its loading screen as an unreadable one does.
  auto readFile = [&](const std::string& name) {
    // Only the parameter file goes through the lookup with the --config file and the configuration
    // directories; any other name is read as given.
    if (name != kParameterFile) return readTextFile(name);
    std::string path;
    return readSettingsFile(name, line.configFile, line.options.setsFile(), configDirs, path);
  };
  EpollWaiter waiter(clock);
  // Declared after the clock, port, console and waiter, so it is destroyed before them and they
  // outlast its use of them.
  Program program(Platform{.clock = clock,
                           .waiter = waiter,
                           .console = console,
                           .port = port,
                           .readFile = readFile,
                           .terminalFd = console.inputFd(),
                           .options = line.options});
  program.setWakeHook([&] {
    if (const int sig = takeTerminationSignal()) {
      // Ended from the loop, which first puts a transmitting radio back to receive.
      program.leave([sig] { throw ProgramExit{128 + sig, false}; });
    }
    if (takeResize()) console.resize(program.screen());
  });

  int exitCode = 0;
  bool farewell = false;
  std::string error;
  std::string job;  ///< what a memory job still running had done
  try {
    // ProgramExit is the planned way out and carries its own status. If run() simply returns, the
    // status stays 0 and nothing is printed.
    program.run();
  } catch (const ProgramExit& e) {
    exitCode = e.exitCode;
    farewell = e.farewell;
    // The farewell flag also tells the job how the run ended: set, the operator left by the exit
    // question; clear, a signal did it. The job is ended here, while the program and the port are
    // still there.
    job = program.owner().endMemoryJob(e.farewell ? MemoryJob::Ending::kExitQuestion
                                                  : MemoryJob::Ending::kSignal);
  } catch (const FatalError& e) {
    if (program.errorRuleInstalled()) console.beep();
    error = e.what();
    // A ConfigError arrives here as a FatalError, so the cast is what separates unusable settings,
    // with a status of their own, from other failures, which give 1.
    exitCode = dynamic_cast<const ConfigError*>(&e) ? kConfigExitCode : 1;
    // The error text goes to the job as well, since the job's account is printed in place of the
    // error below.
    job = program.owner().endMemoryJob(MemoryJob::Ending::kFatal, error);
  } catch (const std::exception& e) {
    if (program.errorRuleInstalled()) console.beep();
    error = e.what();
    exitCode = 1;
    job = program.owner().endMemoryJob(MemoryJob::Ending::kFatal, error);
  }
  // Both come before the messages below, so that these appear on the restored terminal. The beeps
  // above had to come earlier, while the console was still running.
  port.close();
  console.stop();
  if (farewell) std::printf("Normal Termination - 73 de TALVO SK\n");
  // One message at most goes to stderr: the job's account if there is one, else the error with its
  // prefix. An exit by signal with no job running prints neither.
  if (!job.empty()) {
    std::fprintf(stderr, "%s\n", shownText(job).c_str());
  } else if (!error.empty()) {
    std::fprintf(stderr, "pelta: %s\n", shownText(error).c_str());
  }
  return exitCode;
}
