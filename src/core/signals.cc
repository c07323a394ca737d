#include "core/signals.h"

#include <signal.h>

#include <cstring>

namespace pelta {

namespace {

// What the handlers record. These and the crash hook below are the only state a handler may
// reach, so they are file-level statics by necessity.
volatile sig_atomic_t gTermination = 0;
volatile sig_atomic_t gResize = 0;
// Set once by installSignalHandlers before any crash handler is installed.
void (*gEmergencyRestore)() = nullptr;

constexpr int kRecorded[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

extern "C" void onRecordedSignal(int sig) {
  if (sig == SIGWINCH) {
    gResize = 1;
  } else if (gTermination == 0) {
    gTermination = sig;
  }
}

extern "C" void onCrashSignal(int sig) {
  if (gEmergencyRestore) gEmergencyRestore();
  // SA_RESETHAND has put the default action back and SA_NODEFER leaves the signal unblocked,
  // so this ends the process the way the crash would have without us.
  raise(sig);
}

}  // namespace

void installSignalHandlers(void (*emergencyRestore)()) {
  gEmergencyRestore = emergencyRestore;

  sigset_t recorded;
  sigemptyset(&recorded);
  for (int sig : kRecorded) sigaddset(&recorded, sig);

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onRecordedSignal;
  // No SA_RESTART: a wait must see EINTR. The handlers only store, so they may nest, and
  // every signal pending when the wait opens the mask is recorded in that one wait.
  sigemptyset(&sa.sa_mask);
  for (int sig : kRecorded) sigaction(sig, &sa, nullptr);

  struct sigaction crash;
  std::memset(&crash, 0, sizeof crash);
  crash.sa_handler = onCrashSignal;
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&crash.sa_mask);
  for (int sig : kCrashes) sigaction(sig, &crash, nullptr);

  sigprocmask(SIG_BLOCK, &recorded, nullptr);
}

sigset_t waitMask() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int sig : kRecorded) sigdelset(&mask, sig);
  return mask;
}

int takeTerminationSignal() {
  // The recorded signals are blocked outside the wait: none can come between the read and the
  // clear.
  const int sig = gTermination;
  gTermination = 0;
  return sig;
}

bool takeResize() {
  const bool resized = gResize != 0;
  gResize = 0;
  return resized;
}

void noteHangup() {
  if (gTermination == 0) gTermination = SIGHUP;
}

}  // namespace pelta
