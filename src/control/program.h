// The program: start-up, the main loop, and the radio's owner with its own screen (a
// ScreenFace, which holds the key dispatch and the modes that are up).
//
// The main loop is the only place that waits. Every turn it hands the keys that came to the
// owner's screen and then to every attached one, starts the next request when the radio is
// free, asking its sources in this order: the operator's and the clients' requests, the status
// pass, the memory job (a save or load), the memory read; and otherwise waits in the pump. No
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
#include "commands/commands.h"
#include "control/attached_screen.h"
#include "control/command_line.h"
#include "control/event_log.h"
#include "control/face_door.h"
#include "control/key_table.h"
#include "control/liveness_probe.h"
#include "control/log_face.h"
#include "control/operator_exchange.h"
#include "control/request_queue.h"
#include "control/screen_face.h"
#include "control/status_poller.h"
#include "control/transmit_guard.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/event_pump.h"
#include "core/serial_port.h"
#include "core/settings.h"
#include "core/waiter.h"
#include "link/link.h"
#include "memory/memory_job.h"
#include "memory/memory_list.h"
#include "memory/memory_reader.h"
#include "memory/memory_store.h"
#include "rigctld/server.h"
#include "screen/message_line.h"
#include "screen/screen_buffer.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"
#include "status/status.h"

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
  /// The program without its screen (platform.log set): the parameter file, `check` on the
  /// settings read (it may throw to end the run before the port is opened), the port, the radio
  /// identified and its reports on, then the same main loop, serving the clients. No loading
  /// screen and no pause. Ends only by throwing, as run() does.
  void runScreenless(const std::function<void(const Settings&)>& check = {});
  /// Runs once, when the radio has been identified and its reports are on. A job that runs and
  /// then ends the program begins here, by pushing its requests, and ends with leave().
  void setStarted(std::function<void()> f) { started_hook_ = std::move(f); }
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
  bool started() const { return started_; }
  const Settings& settings() const { return settings_; }
  /// The identified model (the TS-440S until the radio has said who it is).
  const cat::ModelFacts& model() const { return *model_; }
  bool errorRuleInstalled() const { return errorRuleInstalled_; }

 private:
  void loadParameters();
  /// The parameter file, then what the command line sets over it.
  void readSettings();
  /// Starts the shared-radio server as RIGCTLD says. The screen program goes on without it when
  /// it cannot listen, saying why once the radio is identified; without the screen that ends
  /// the program.
  void startServer();
  void afterLoading();
  void identify();
  void reportsOn();
  /// The owner's screen as one of the radio's faces: where its keys come from, what they do.
  ScreenFace::Host localHost();
  /// Until the radio has been identified: ESC asks at once whether to leave, the other keys
  /// wait for the start. False when no key came.
  bool takeEarlyKey();
  void serve(RadioRequest request);
  /// Every exchange starts here: the request at the radio, the probe's idle period anew.
  void startExchange(RadioRequest request);
  /// The radio has been identified and its reports are on: keys, passes and the probe begin.
  void beginMainLoop();
  /// The message line until the radio has been identified: the port it is waited for on.
  void showWaiting(bool waiting);
  /// The oldest key typed before start-up was done, then the terminal's.
  std::string nextKey();
  /// Row 10: the shared-radio server's address and clients, when it is on.
  /// `anew`: once what covered the row has gone.
  void drawServerLine(bool anew = false);
  /// Times a lone ESC: the terminal's input is looked at again once its delay has passed.
  void syncInputTimer();
  /// The status report a memory job's write brings, when it says what the panel shows.
  void takeMemoryWriteReport();
  /// The memory job's next request waits for the report its last write brings (a change at the
  /// radio that comes meanwhile gets its pass first), at most kOwedPassGrace.
  bool memoryWriteReportDue();
  /// One turn of the main loop: keys, then the next request, then a wait.
  void turn();
  /// One turn of the loop while leaving: the receive command, its answer, then the end.
  void farewellTurn();
  /// The transmit limit's countdown and its end, on the message line (and in the log).
  void showTransmitLimit(std::optional<int> secondsLeft);
  /// The port lost, open again, and the radio back: the log, the message line, the guard.
  void onPortEvent(PortEvent event);
  /// The message line while the port is lost.
  void showPortLost(bool lost);
  /// The radio's word on the message line, the owner's and every attached screen's.
  void sayRadioWord(MessageWriter writer, const std::string& text);
  /// The port as the message line names it: "/dev/ttyUSB0".
  std::string portDevice() const;
  /// A line in the screenless run's log; nothing for the screen program.
  void log(std::string_view text);
  /// Logs a client come or gone, with its address.
  void logClient(const std::string& peer, bool came);

 public:
  Platform platform;
  EventPump pump;

 private:
  Settings settings_;
  const cat::ModelFacts* model_ = &cat::modelFacts(Model::kTs440);
  bool errorRuleInstalled_ = false;
  bool started_ = false;
  bool waitingForRadio_ = false;  ///< start-up has opened the port; the radio has not said ID
  /// Keys typed before start-up was done (other than ESC), in order.
  std::deque<std::string> earlyKeys_;
  int inputTimer_ = 0;
  bool reportSinceOutage_ = true;   ///< a status report came since the port was last lost
  bool sinceBeforeLogged_ = false;  ///< the log told of a transmission from before the start
  std::optional<Millis> inputDeadline_;
  /// Leaving: the last step, when the receive command must have been answered, and whether it
  /// went out and came back.
  std::function<void()> last_;
  Millis farewellBy_ = 0;
  bool receiveSent_ = false, receiveAnswered_ = false;
  /// Why the server could not start, shown once the radio has been identified ("" none).
  std::string serverRefused_;
  std::function<void()> started_hook_;  ///< runScreenless()'s `started`

 public:
  /// The owner's own screen, on the local terminal (drawn into, unseen, without it).
  ScreenFace face_;
  /// Without a screen: the log, which answers the modes.
  LogFace logFace_{platform.log};

 public:
  ScreenBuffer& screen = face_.screen();
  Ui& ui = face_.ui();
  ModeStack& modes = face_.modes();

 private:
  /// Row 15: the radio's word and the program's notes, under the modes (see MessageLine).
  MessageLine& messageLine_ = face_.messageLine();

 public:
  Link link;
  Status status;
  Commands commands;
  OperatorExchange exchange;
  RequestQueue requests;
  rigctld::Server server;
  StatusPoller poller;
  LivenessProbe probe;
  /// Whether the radio transmits, and the transmit limit.
  TransmitGuard transmitGuard;
  /// The memory channels as read, and their background read (after the status pass).
  MemoryStore memoryStore;
  MemoryReader memoryReader{memoryStore};
  /// The save or load that the memory list started; it outlives the list.
  MemoryJobSlot memoryJobs{memoryStore, memoryReader};

  /// The radio's status as the server gives it to clients: unknown while the radio does not
  /// answer, and from the loss of its port until a status report comes.
  const RadioStatus& servedStatus() const;

  /// Ends a memory job still running as the program ends for `why`; what it wrote and where
  /// the backup is, as one line for standard error ("" when no job was running).
  std::string endMemoryJob(MemoryJob::Ending why, const std::string& detail = {});

 private:
  /// The owner's side as its attached faces see it, and the door they come in by.
  OwnerSide ownerSide_;
  FaceDoor faces_;
  /// The face that last keyed the transmitter (0: none), and the keyings counted then.
  int faceKeyer_ = 0;
  unsigned long faceKeyings_ = 0;
  /// A face went: one that keyed the transmitter leaves the radio receiving.
  void faceGone(int face, bool keyed);
  /// "pelta on /dev/ttyUSB0": the radio's port as the faces are told it.
  std::string portShown() const;

  /// The number of the report the memory job's last write brings (0: none due).
  unsigned long memoryWriteReport_ = 0;
  Millis memoryWriteDueUntil_ = 0;
};

}  // namespace pelta
