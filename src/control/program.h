// The program: start-up, the main loop, the key dispatch and the modes that are up.
//
// The main loop is the only place that waits. Every turn it hands the keys that came to the
// newest mode (or, with none up, to the key table), starts the next request when the radio is
// free, asking its sources in this order: the operator's and the clients' requests, the status
// pass, the memory job (a save or load), the memory read; and otherwise waits in the pump. No
// completion queues the next step of a job, so a load never holds back the pass or a client.
// Start-up is a chain of steps run from the same loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "control/key_table.h"
#include "control/liveness_probe.h"
#include "control/operator_exchange.h"
#include "control/request_queue.h"
#include "control/status_poller.h"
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
  /// The liveness probe's quiet period; 0 for none (a test whose program must come to rest).
  Millis probePeriod = LivenessProbe::kQuietPeriod;
};

class Program {
 public:
  /// How long the loading screen stays up after the parameter file has been read.
  static constexpr Millis kLoadingPause = 400;

  explicit Program(Platform platform);

  /// Start-up, then the main loop. Ends only by throwing ProgramExit (or FatalError).
  void run();
  /// The main loop. Ends only by throwing.
  void loop();

  /// Opens the exit question; `declined` runs when the operator stays.
  void openExitQuestion(std::function<void()> declined = {});

  /// The error rule: a device failure beeps and the program goes on.
  void installErrorRule();

  /// True once start-up is done: the radio identified and its reports on.
  bool started() const { return started_; }
  const Settings& settings() const { return settings_; }
  const std::string& model() const { return model_; }
  bool errorRuleInstalled() const { return errorRuleInstalled_; }

 private:
  void loadParameters();
  void afterLoading();
  void identify();
  void reportsOn();
  /// Takes the keys that came: to the newest mode, or through the key table. A key that opens
  /// a mode waits until the requests before it have been served; the keys after it wait with it.
  void takeKeys();
  void dispatchKey(const KeyEntry& entry);
  void serve(RadioRequest request);
  /// Every exchange starts here: the request at the radio, the probe's quiet period anew.
  void startExchange(RadioRequest request);
  /// The radio has been identified and its reports are on: keys, passes and the probe begin.
  void beginMainLoop();
  /// The message line while the radio does not answer the probe.
  void showAnswering(bool answering);
  /// Row 10: the shared-radio server's address and clients, when it is on.
  void drawServerLine();
  /// Times a lone ESC: the terminal's input is looked at again once its delay has passed.
  void syncInputTimer();
  /// The status report a memory job's write brings, when it says what the panel shows.
  void takeMemoryWriteReport();
  /// The memory list (L): opened over the panel; closing it draws the rows it covered.
  void openMemoryList();

 public:
  Platform platform;
  ScreenBuffer screen;
  EventPump pump;

 private:
  Settings settings_;
  std::string model_ = "440";
  bool errorRuleInstalled_ = false;
  bool started_ = false;
  /// A key that opens a mode, waiting for the requests typed before it.
  std::optional<std::string> heldKey_;
  int inputTimer_ = 0;
  bool notAnsweringShown_ = false;
  std::optional<Millis> inputDeadline_;

 public:
  Ui ui;
  ModeStack modes;
  Link link;
  Status status;
  Commands commands;
  OperatorExchange exchange;
  RequestQueue requests;
  rigctld::Server server;
  StatusPoller poller;
  LivenessProbe probe;
  /// The memory channels as read, and their background read (after the status pass).
  MemoryStore memoryStore;
  MemoryReader memoryReader{memoryStore};
  /// The save or load that the memory list started; it outlives the list.
  MemoryJobSlot memoryJobs{memoryStore, memoryReader};

  /// Ends a memory job still running as the program ends for `why`; what it wrote and where
  /// the backup is, as one line for standard error ("" when no job was running).
  std::string endMemoryJob(MemoryJob::Ending why, const std::string& detail = {});

 private:
  MemoryList* memoryList_ = nullptr;  ///< the memory list while it is up
  /// The number of the report the memory job's last write brings (0: none due).
  unsigned long memoryWriteReport_ = 0;
};

}  // namespace pelta
