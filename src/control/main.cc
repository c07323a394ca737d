// pelta: control a Kenwood TS-440S-family transceiver from the terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "control/command_line.h"
#include "control/config_location.h"
#include "control/parameter_file.h"
#include "control/program.h"
#include "core/errors.h"
#include "core/poll_waiter.h"
#include "core/signals.h"
#include "core/system_clock.h"
#include "link/device_port.h"
#include "screen/ncurses_console.h"

namespace {

std::string readTextFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw pelta::FatalError("cannot open " + pelta::shownText(name) + ": " + std::strerror(errno));
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;  // a directory, an I/O error: the file cannot be read
      ::close(fd);
      throw pelta::FatalError("cannot read " + pelta::shownText(name) + ": " +
                              std::strerror(error));
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelta;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const CommandLine line = parseCommandLine(args);
  if (line.action == CommandLine::Action::kError) {
    std::fputs(line.text.c_str(), stderr);
    return kBadArgumentsStatus;
  }
  if (line.action != CommandLine::Action::kRun) {
    std::fputs(line.text.c_str(), stdout);
    return 0;
  }
  SystemClock clock;
  DevicePort port;
  NcursesConsole console(clock);
  // Before the terminal is taken over, so that nothing but our recorders is installed.
  installSignalHandlers(&NcursesConsole::emergencyRestore);
  try {
    console.start();
  } catch (const FatalError& e) {
    std::fprintf(stderr, "pelta: %s\n", e.what());
    return 1;
  }

  // The parameter file is looked up when the program reads it, so that a missing one ends the
  // program on its loading screen as an unreadable one does.
  const ConfigDirs configDirs = configDirsFromEnvironment();
  auto readFile = [&](const std::string& name) {
    if (name != kParameterFile) return readTextFile(name);
    return readTextFile(findConfigFile(name, line.configFile, configDirs));
  };
  PollWaiter waiter(clock);
  Program program(Platform{clock, waiter, console, port, readFile, console.inputFd()});
  program.pump.setWakeHook([&] {
    if (int sig = takeTerminationSignal()) throw ProgramExit{128 + sig, false};
    if (takeResize()) console.resize(program.screen);
  });

  int status = 0;
  bool farewell = false;
  std::string error;
  try {
    program.run();
  } catch (const ProgramExit& e) {
    status = e.status;
    farewell = e.farewell;
  } catch (const FatalError& e) {
    if (program.errorRuleInstalled()) console.beep();
    error = e.what();
    status = 1;
  } catch (const std::exception& e) {
    if (program.errorRuleInstalled()) console.beep();
    error = e.what();
    status = 1;
  }
  port.close();
  console.stop();
  if (farewell) std::printf("Normal Termination - 73 de TALVO SK\n");
  if (!error.empty()) std::fprintf(stderr, "pelta: %s\n", error.c_str());
  return status;
}
