// The program: start-up, the main loop and the end, around the radio's owner (RadioOwner) and
// its faces: the owner's own screen (a ScreenFace, which holds the key dispatch and the modes
// that are up) and, without it, the log.
//
// The main loop is the only place that waits. Every turn it hands the keys that came to the
// owner's screen and then to every attached one, has the owner start the next request when the
// radio is free (its sources in this order: the operator's and the clients' requests, the status
// pass, the memory job (a save or load), the memory read), and otherwise waits in the pump. No
// completion queues the next step of a job, so a load never holds back the pass or a client.
// Start-up is a chain of steps run from the same loop.
//
// The same program runs with its screen (run()) or without it (runScreenless(), Platform::log
// set): then nothing is shown and no key comes, its events go to the log, and nobody answers a
// mode. Every way out goes through leave(), and the loop ends the program: a transmitting radio
// is put back to receive first.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "cat/models.h"
#include "control/command_line.h"
#include "control/event_log.h"
#include "control/liveness_probe.h"
#include "control/log_face.h"
#include "control/radio_owner.h"
#include "control/screen_face.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/deadline_timer.h"
#include "core/event_pump.h"
#include "core/serial_port.h"
#include "core/settings.h"
#include "core/waiter.h"
#include "screen/message_line.h"
#include "screen/screen_buffer.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"

namespace pelta {

/// What the program runs on: the real adapters in main(), fakes in tests.
struct Platform {
  Clock& clock;
  Waiter& waiter;
  Console& console;
  SerialPort& port;
  /// Reads the whole parameter file; throws FatalError when it cannot.
  std::function<std::string(const std::string& name)> readFile;
  /// The terminal's input descriptor, watched for keys (-1: none).
  int terminalFd = -1;
  /// The liveness probe's idle period; 0 for none (a test whose program must come to rest).
  Millis probePeriod = LivenessProbe::kIdlePeriod;
  /// Set for the program without its screen (runScreenless()): where its events go. The console
  /// then shows nothing and sends no keys, and nobody answers a mode: a time-out report or a
  /// notice is acknowledged at once, and the exit offered after a silent minute is declined.
  EventLog* log = nullptr;
  /// What the command line sets over the parameter file.
  SettingsOptions options;
};

class Program {
 public:
  /// How long the loading screen stays up after the parameter file has been read.
  static constexpr Millis kLoadingPause = 400;

  explicit Program(Platform platform);

  /// How long the end waits for the radio to answer the receive command.
  static constexpr Millis kFarewellBudget = 1000;

  /// Start-up, then the main loop. Ends only by throwing ProgramExit (or FatalError).
  void run();
  /// The program without its screen (Platform::log set): the parameter file, `check` on the
  /// settings read (it may throw to end the run before the port is opened), the port, the radio
  /// identified and its reports on, then the same main loop, serving the clients. No loading
  /// screen and no pause. Ends only by throwing, as run() does.
  void runScreenless(const std::function<void(const Settings&)>& check = {});
  /// Runs once, when the radio has been identified and its reports are on. A job that runs and
  /// then ends the program begins here, by pushing its requests, and ends with leave().
  void setStarted(std::function<void()> f) { owner_.setStarted(std::move(f)); }
  /// The main loop. Ends only by throwing. A FatalError that ends the program is first
  /// handed to leave(), so the receive command goes out before it.
  void loop();

  /// Ends the program from the main loop: when the radio transmits, the receive command first,
  /// its answer awaited at most kFarewellBudget; then `last`, which ends by throwing
  /// (ProgramExit, or the error that ended the program). Asked again while leaving, nothing
  /// changes. Every way out goes here: the exit question, a signal, a fatal error. `why`, when
  /// given, is logged before "stopping".
  void leave(std::function<void()> last, std::string_view why = {});
  /// True once leave() has been asked.
  bool leaving() const { return static_cast<bool>(last_); }

  /// Opens the exit question; `declined` runs when the operator stays.
  void openExitQuestion(std::function<void()> declined = {});

  /// The error rule: a device failure beeps and the program goes on.
  void installErrorRule();

  /// True once start-up is done: the radio identified and its reports on.
  bool started() const { return owner_.started(); }
  const Settings& settings() const { return settings_; }
  bool errorRuleInstalled() const { return errorRuleInstalled_; }

  /// The radio's owner, whose values the faces read and whose queue takes their requests.
  RadioOwner& owner() { return owner_; }
  const RadioOwner& owner() const { return owner_; }
  /// Runs each time the loop's wait wakes, where signals are taken (they are blocked elsewhere).
  void setWakeHook(std::function<void()> f) { pump_.setWakeHook(std::move(f)); }
  /// The owner's screen as drawn, for the terminal to show again after a resize.
  ScreenBuffer& screen() { return screen_; }

 private:
  void loadParameters();
  /// The parameter file, then what the command line sets over it.
  void readSettings();
  void afterLoading();
  /// The owner's screen as one of the radio's faces: where its keys come from, what they do.
  ScreenFace::Host localHost();
  /// Until the radio has been identified: ESC asks at once whether to leave, the other keys
  /// wait for the start. False when no key came.
  bool takeEarlyKey();
  /// The oldest key typed before start-up was done, then the terminal's.
  std::string nextKey();
  /// Times a lone ESC: the terminal's input is looked at again once its delay has passed.
  void syncInputTimer();
  /// One turn of the main loop: keys, then the next request, then a wait.
  void turn();
  /// One turn of the loop while leaving: the receive command, its answer, then the end.
  void farewellTurn();
  /// A line in the screenless run's log; nothing for the screen program.
  void log(std::string_view text);

 private:
  Platform platform_;
  EventPump pump_;
  Settings settings_;
  bool errorRuleInstalled_ = false;
  /// Keys typed before start-up was done (other than ESC), in order.
  std::deque<std::string> earlyKeys_;
  /// A lone ESC being timed is decided once its delay has passed, input or not.
  DeadlineTimer inputTimer_{pump_, [this] {
                              platform_.console.decideInput();
                              syncInputTimer();
                            }};
  /// Leaving: the last step, and when the receive command must have been answered.
  std::function<void()> last_;
  Millis farewellBy_ = 0;

  /// The owner's own screen, on the local terminal (drawn into, unseen, without it).
  ScreenFace face_;
  /// Without a screen: the log, which answers the modes.
  LogFace logFace_{platform_.log};
  ScreenBuffer& screen_ = face_.screen();
  Ui& ui_ = face_.ui();
  ModeStack& modes_ = face_.modes();
  /// The radio's owner, made after the owner's screen (its parts draw there), which is then
  /// connected to it.
  RadioOwner owner_;
};

}  // namespace pelta
