// The radio's owner: the link to the radio and everything that asks it something or keeps what it
// said. It holds the request queue and the request sources (the operator's and the clients'
// exchange, the status pass, the memory read and the memory job, the liveness probe), the
// status values, the shared-radio server, the transmit guard and the door its attached faces come
// in by, and it runs every exchange with the radio: start-up's identify and reports-on chain, the
// port lost and back, the receive command at the end.
//
// Its faces (the owner's own screen, every attached screen, the screenless run's log) read its
// values and give it requests; the owner runs the same way whether the screen is local, attached
// or absent. Nothing here waits: the program's main loop asks it for the next request and for
// the time it may wait until.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cat/models.h"
#include "commands/commands.h"
#include "control/attached_screen.h"
#include "control/face_door.h"
#include "control/liveness_probe.h"
#include "control/log_face.h"
#include "control/operator_exchange.h"
#include "control/request_queue.h"
#include "control/screen_face.h"
#include "control/status_poller.h"
#include "control/transmit_guard.h"
#include "core/clock.h"
#include "core/event_pump.h"
#include "core/serial_port.h"
#include "core/settings.h"
#include "link/link.h"
#include "memory/memory_job.h"
#include "memory/memory_reader.h"
#include "memory/memory_store.h"
#include "rigctld/server.h"
#include "screen/message_line.h"
#include "status/status.h"

namespace pelta {

class RadioOwner {
 public:
  /// What the owner asks of the program it runs in.
  struct Hooks {
    /// The exit question, offered after a silent minute; `declined` runs when the operator stays.
    std::function<void(std::function<void()> declined)> askExit;
    /// True once the program is leaving.
    std::function<bool()> leaving;
  };
  /// How the end goes on: it may come, a receive command has just gone out, or it waits.
  enum class Farewell { kEnd, kSent, kWait };

  /// `local` is the owner's own screen (drawn into, unseen, without a terminal), `log` the
  /// screenless run's. `probePeriod`: the liveness probe's idle period (0: none).
  RadioOwner(Clock& clock, SerialPort& port, EventPump& pump, const Settings& settings,
             Millis probePeriod, ScreenFace& local, LogFace& log, Hooks hooks);
  RadioOwner(const RadioOwner&) = delete;
  RadioOwner& operator=(const RadioOwner&) = delete;

  /// What the owner's own screen reads of the radio. Its parts are made with the owner.
  ScreenFace::Radio radio();
  /// The settings have been read: the transmit limit they set. `transcript` (verbose, without a
  /// screen): every client's question and its answer go to the log.
  void settingsRead(bool transcript);
  /// A device failure's rule, for the link's errors.
  void setErrorRule(std::function<void(const DeviceError&)> rule);
  /// Opens the radio's port; the radio is identified once it is open, its reports turned on.
  void openPort();
  /// Runs once, when the radio has been identified and its reports are on.
  void setStarted(std::function<void()> f) { started_hook_ = std::move(f); }

  /// True once start-up is done: the radio identified and its reports on.
  bool started() const { return started_; }
  /// The identified model (the TS-440S until the radio has said who it is).
  const cat::ModelFacts& model() const { return *model_; }
  /// No request waits, none is in flight, no pass runs.
  bool radioFree() const;
  /// A request into the queue, behind those waiting.
  void submit(RadioRequest request);
  /// A request given back (after its time-out report): sent before those waiting.
  void submitFirst(RadioRequest request);
  /// The operator's screen keys the transmitter.
  void operatorKeyed();
  /// Who keyed the transmitter (a client, a face) is gone: nobody is left to end the
  /// transmission, so the guard does once the radio is heard.
  void keyerGone() { transmitGuard_.noteKeyerGone(); }
  /// The panel the memory list covered, and the server line, drawn again.
  void redrawPanel();

  /// The commands the radio rejected, each as a notice.
  void showRejections() { exchange_.showRejections(); }
  /// The keys every attached screen sent.
  void takeFaceKeys() { faces_.takeKeys(); }
  /// Starts the next request when the radio is free; false when none was started.
  bool serveNext();
  /// Until when the main loop may wait (none: until something happens).
  std::optional<Millis> deadline();
  /// The radio has gone silent: the probe says so, or a request timed out and `reportUp`, its
  /// time-out report is up.
  bool silent(bool reportUp) const;
  /// A reply has come since the last time-out.
  bool heard() const { return !link_.latestReply().empty(); }
  /// Every attached screen brought up to date.
  void refreshFaces() { faces_.refresh(); }
  /// The screens attached now.
  int attachedScreens() const { return faces_.screens(); }

  /// One step of the end, due by `by`: a transmitting radio is sent the receive command and its
  /// answer awaited; when the end comes, the faces are told.
  Farewell farewell(Millis by);
  /// The port closed at the end.
  void closePort() { link_.closePort(); }
  /// How often a radio that has not yet answered at start-up is looked at again, for a memory
  /// job that waits for it.
  static constexpr Millis kStartLook = 500;
  /// A memory job of the run without a screen (a save or a load it was asked for), started now
  /// with `changed` told of its progress and its end. A radio that does not answer the
  /// start-up's identity query ends the job at its first time-out, as the job's own queries do.
  MemoryJob& startMemoryJob(MemoryJob::Kind kind, std::string file, std::function<void()> changed);
  /// Ends a memory job still running as the program ends for `why`; what it wrote and where
  /// the backup is, as one line for standard error ("" when no job was running).
  std::string endMemoryJob(MemoryJob::Ending why, const std::string& detail = {});

  /// The radio's status as the server gives it to clients: unknown while the radio does not
  /// answer, and from the loss of its port until a status report comes.
  const RadioStatus& servedStatus() const;
  /// The radio's status as the panel shows it.
  const RadioStatus& current() const { return status_.current(); }
  /// The liveness probe has its answers: the radio is heard.
  bool answering() const { return probe_.answering(); }
  bool portLost() const { return link_.portLost(); }
  /// A status report came that no pass has taken yet.
  bool reportWaiting() const { return link_.reportWaiting(); }
  /// Time-outs counted since the radio last answered.
  int ticks() const { return exchange_.ticks(); }
  /// Opens `device` and asks the radio nothing: requests go out as they are submitted, with no
  /// start-up (the exchange alone, as its tests drive it).
  void openPortUnasked(const std::string& device) { link_.openPort(device, {}); }

 private:
  void identify();
  void reportsOn();
  /// Starts the shared-radio server as RIGCTLD says. The screen program goes on without it when
  /// it cannot listen, saying why once the radio is identified; without the screen that ends
  /// the program.
  void startServer();
  void serve(RadioRequest request);
  /// Every exchange starts here: the request at the radio, the probe's idle period anew.
  void startExchange(RadioRequest&& request);
  /// The radio has been identified and its reports are on: passes and the probe begin.
  void beginMainLoop();
  /// The message line until the radio has been identified: the port it is waited for on.
  void showWaiting(bool waiting);
  /// Row 10: the shared-radio server's address and clients, when it is on.
  /// `anew`: once what covered the row has gone.
  void drawServerLine(bool anew = false);
  /// The status report a memory job's write brings, when it says what the panel shows.
  void takeMemoryWriteReport();
  /// The memory job's next request waits for the report its last write brings (a change at the
  /// radio that comes meanwhile gets its pass first), at most kOwedPassGrace.
  bool memoryWriteReportDue();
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
  /// Logs a client come or gone, with its address.
  void logClient(const std::string& peer, bool came);
  /// A face went: one that keyed the transmitter leaves the radio receiving.
  void faceGone(int face, bool keyed);
  /// "pelta on /dev/ttyUSB0": the radio's port as the faces are told it.
  std::string portShown() const;

  EventPump& pump_;
  SerialPort& port_;
  const Settings& settings_;
  ScreenFace& local_;
  LogFace& log_;
  Hooks hooks_;
  const cat::ModelFacts* model_ = &cat::modelFacts(Model::kTs440);
  bool started_ = false;
  bool reportSinceOutage_ = true;   ///< a status_ report came since the port was last lost
  bool sinceBeforeLogged_ = false;  ///< the log told of a transmission from before the start
  /// Leaving: whether the receive command went out and came back.
  bool receiveSent_ = false, receiveAnswered_ = false;
  /// Why the server could not start, shown once the radio has been identified ("" none).
  std::string serverRefused_;
  std::function<void()> started_hook_;

  Link link_;
  Status status_;
  Commands commands_;
  OperatorExchange exchange_;
  RequestQueue requests_;
  rigctld::Server server_;
  StatusPoller poller_;
  LivenessProbe probe_;
  /// Whether the radio transmits, and the transmit limit.
  TransmitGuard transmitGuard_;
  /// The memory channels as read, and their background read (after the status pass).
  MemoryStore memoryStore_;
  MemoryReader memoryReader_{memoryStore_};
  /// The save or load that the memory list started; it outlives the list.
  MemoryJobSlot memoryJobs_{memoryStore_, memoryReader_};
  /// Told of the run without a screen's own job, beside every screen's memory list.
  std::function<void()> jobWatcher_;

  /// The owner's side as its attached faces see it, and the door they come in by.
  OwnerSide ownerSide_;
  FaceDoor faces_;
  /// The face that last keyed the transmitter (0: none), and the keyings counted then.
  int faceKeyer_ = 0;
  unsigned long faceKeyings_ = 0;

  /// The number of the report the memory job's last write brings (0: none due).
  unsigned long memoryWriteReport_ = 0;
  Millis memoryWriteDueUntil_ = 0;
};

}  // namespace pelta
