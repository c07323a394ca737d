// The radio link: reply collection and the command exchange. An exchange is a request with a
// completion: it is started, and its completion is called with the answer, a rejection, or a
// time-out that the one who started it declares. Nothing here waits and nothing here shows:
// what the operator sees of a time-out or a rejection is decided above it.
//
// A fence (cat::Query::fence: sets followed by a query whose answer only says that the radio
// has taken them) ends at the last of the reports its sets bring, with automatic reports on:
// its completion runs then as an answer, and the link owes the fence's own answer. The next
// exchange may go out at once. The radio answers in order, so the first reply after is the
// owed one: it is given to nobody, not even to an exchange that awaits the same prefix. A reply
// that answers a later command (any other reply but a report, a "?;" included, which belongs to
// the exchange in flight), a time-out, a lost port or closing the port forgets what is owed:
// an owed answer is never waited for. A damaged reply while one is owed is taken for it (it
// comes first), and nothing is asked again for it; noise that begins as the owed answer before a
// good reply is what is left of it, the reply behind it the next one's. A report that comes
// while an answer is owed is never the exchange in flight's: the radio has not come to it yet.
// A fence whose reply came damaged is asked only its answer again (its sets are not made twice:
// steps would step twice); when the damaged bytes were longer than that answer (a report of
// its), the answer comes twice, and the second is owed once the first ends the fence. A fence that
// no report ends (the reports off, the dial locked, a report of an earlier command perhaps still to
// come) ends at its answer, as any other exchange; one whose set the radio rejects ends at the
// "?;", and its answer, which still comes, is owed.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cat/commands.h"
#include "cat/models.h"
#include "core/errors.h"
#include "core/event_pump.h"
#include "core/serial_port.h"

namespace pelta {

/// How an exchange ended.
struct Reply {
  enum class Kind {
    kAnswer,    ///< the reply that began with the expected prefix (empty when none was awaited)
    kTimeout,   ///< the one who started it gave up waiting
    kRejected,  ///< the radio answered "?;"
  };
  Kind kind = Kind::kAnswer;
  std::string text;
};

/// What becomes of the port through an outage.
enum class PortEvent {
  kLost,      ///< it hung up, or its connection dropped
  kReopened,  ///< a lost port is open (connected) again: the radio may be asked
  kBack,      ///< the radio answered again after the port was lost
};

class Link {
 public:
  using Done = std::function<void(const Reply&)>;
  /// Told, with the command, that a "?;" answered it (for a command that awaited nothing, after
  /// its completion has already run).
  using Rejected = std::function<void(const std::string& command)>;

  /// Bytes kept at most while no ";" comes: past twice this, only the newest this many stay.
  static constexpr std::size_t kRxLimit = 4096;
  /// How often a query whose reply came damaged is asked again before only a time-out ends it.
  static constexpr int kNoiseRetries = 2;
  /// At 4800 baud with 11 bits a character the line moves about 2.3 ms a byte; a write may stall
  /// for a generous multiple of that before the device counts as not taking data.
  static constexpr Millis kWriteGraceMs = 1000;
  static constexpr Millis kWriteMsPerByte = 5;
  /// Commands that awaited nothing kept for naming a "?;" that answers one of them.
  static constexpr std::size_t kUnansweredKept = 16;
  /// A reply whose bytes have begun to come and whose ";" has not come after a gap this long
  /// without bytes is line noise (about 40 character times at 4800 baud); over a network link,
  /// where a segment can be late, after kReplyGapNetworkMs.
  static constexpr Millis kReplyGapMs = 100;
  static constexpr Millis kReplyGapNetworkMs = 300;
  /// A byte's time on the line at 4800 baud with 11 bits a character, in microseconds. Once a
  /// reply has begun and its prefix says how long it is, the port is read again when the rest
  /// is due at that speed, not for each byte. A network link is read as its bytes come: the far
  /// end's pace is not known, and one faster than the line would be answered late.
  static constexpr long kByteMicros = 2292;
  /// Fewer bytes still due than this are each woken for.
  static constexpr std::size_t kHoldFewestBytes = 3;
  /// How long openPort() lets a network connection take.
  static constexpr Millis kConnectTimeoutMs = 5000;
  /// How often a lost port is opened again, until it opens.
  static constexpr Millis kReopenPeriodMs = 500;

  Link(SerialPort& port, EventPump& pump) : port_(port), pump_(pump) {}
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  /// The error rule for a device failure: the program goes on.
  void setErrorRule(std::function<void(const DeviceError&)> rule) { errorRule_ = std::move(rule); }
  /// Told of every well-formed status report as it comes, also of those a newer one replaces
  /// before a pass takes it.
  void setReportObserver(std::function<void(std::string_view)> f) {
    reportObserver_ = std::move(f);
  }
  /// Told when the port is lost, when it is open again, and when the radio answers again after
  /// it was lost (before that answer is delivered). A lost port is opened again every
  /// kReopenPeriodMs by itself, without a beep; only a command that cannot go beeps.
  void setPortEvents(std::function<void(PortEvent)> f) { portEvents_ = std::move(f); }
  /// True from the moment the port is found lost until the radio answers again.
  bool portLost() const { return lost_; }

  /// Opens the port and watches it; `opened` runs once it is ready for commands (at once for a
  /// device; for a network link once connected). A connection not made within
  /// kConnectTimeoutMs closes the port and throws FatalError "cannot reach <device>: timed out"
  /// from the pump.
  void openPort(const std::string& device, std::function<void()> opened);
  void closePort();
  /// True while a network connection is being made.
  bool connecting() const { return port_.connecting(); }

  /// Writes the query's command with its carriage return and awaits the reply that begins with
  /// its answer's prefix. `done` runs with that reply, or with the rejection when the radio
  /// answers "?;", or with a time-out once timeOut() is called; for a query that awaits nothing
  /// it runs right after the send; for a fence, with an empty answer, at its last report (see
  /// above). A damaged reply makes it send the command again, at most kNoiseRetries times. One
  /// exchange at a time: call only when !busy(). `query` is read only before `done` runs (which
  /// may free it).
  void start(const cat::Query& query, Done done, Rejected rejected = {});
  /// True while an exchange awaits its reply.
  bool busy() const { return awaiting_; }
  /// Ends the exchange in flight as a time-out (its completion runs), and forgets an owed
  /// answer; nothing when none is in flight.
  void timeOut();

  /// Status reports come so far.
  unsigned long reportCount() const { return reportSeq_; }
  /// True when a status report came that takeReport() has not yet given out.
  bool reportWaiting() const { return reportSeq_ != takenSeq_; }
  /// The newest status report (as newestReport()); older ones that it replaced are never given
  /// out.
  const std::string& takeReport();
  /// The newest status report, taken or not ("" before the first).
  const std::string& newestReport() const { return newestReport_; }
  /// The latest complete reply ("" after a time-out): what the time-out report shows.
  const std::string& latestReply() const { return latestReply_; }
  /// Damaged replies seen so far.
  long noiseCount() const { return noise_; }
  /// Bytes of memory the buffer of a reply not yet ended holds now (its capacity, not only what
  /// it has received).
  std::size_t bufferHeldBytes() const { return rxBuffer_.capacity(); }

  /// Takes what the port has and delivers every complete reply.
  void onSerialData();

  /// The device that a COM setting names: "1" to "4" are /dev/ttyS0 to /dev/ttyS3, a text
  /// beginning with "/" names a device directly, HOST:PORT a network link. Anything else is a
  /// fatal error.
  static std::string portDevice(const std::string& portText);
  /// The identified model: from now on a reply holding a value it cannot hold (a frequency
  /// outside its range, a mode it has not, a channel above its last) is line noise.
  void setModel(const cat::ModelFacts& model) { model_ = &model; }
  /// The identified model, or nullptr before identification.
  const cat::ModelFacts* model() const { return model_; }

 private:
  struct Sent {
    std::string command;
    Rejected rejected;
  };
  void deliver(std::string_view text);
  void send(std::string_view command);
  /// Ends the exchange in flight with a reply of `kind` holding `text`; `everythingIn` when its
  /// reply says that the radio has answered everything sent (a reply other than a report, to a
  /// command sent once).
  void finish(Reply::Kind kind, std::string_view text, bool everythingIn = false);
  void rejectedBy(Sent& sent);
  /// The exchange in flight is asked again, after `damaged` came.
  void noteAskedAgain(std::string_view damaged);
  /// Watches the port's descriptor for what it needs now (it changes when the port is lost or
  /// reopened).
  void syncWatch();
  void onPortReady(unsigned ready);
  void cancelTimers();
  /// Cancels `timer` when it is set, and marks it unset.
  void cancel(int& timer);
  /// Times the gap after the bytes of a reply that has not ended.
  void syncGapTimer();
  void onReplyGap();
  /// Stops watching for input while the rest of a begun reply is still on its way.
  void syncHold();
  /// A device failure: the port may be lost; the error rule is told when `tellErrorRule`.
  void failed(const DeviceError& e, bool tellErrorRule = true);
  std::optional<Millis> tryReopen();
  void tell(PortEvent event);
  /// Tells that a lost port is open again, once an outage.
  void reopened();

  SerialPort& port_;
  EventPump& pump_;
  const cat::ModelFacts* model_ = nullptr;
  std::function<void(const DeviceError&)> errorRule_;
  std::function<void(std::string_view)> reportObserver_;
  std::function<void(PortEvent)> portEvents_;
  bool lost_ = false;
  int reopenTimer_ = 0;
  std::function<void()> opened_;
  int connectTimer_ = 0, writeTimer_ = 0, gapTimer_ = 0;
  bool reconnecting_ = false;  ///< a lost network link's connection is being made again
  bool reopenTold_ = false;    ///< kReopened was told since the port was lost
  Millis replyGap_ = kReplyGapMs;
  bool network_ = false;
  int holdTimer_ = 0;  ///< while set, the rest of a begun reply is awaited without watching
  int watchedFd_ = -1;
  unsigned watchedEvents_ = 0;  ///< what the pump watches watchedFd_ for (0: not watched)
  std::string rxBuffer_;
  std::string written_;  ///< the last command written, with its carriage return
  Reply spareReply_;     ///< the room the next completion's reply is made in
  std::string latestReply_;
  std::string newestReport_;
  unsigned long reportSeq_ = 0, takenSeq_ = 0;
  long noise_ = 0;
  /// Commands that awaited nothing and that no reply has followed yet, oldest first.
  std::deque<Sent> unanswered_;
  /// The last command sent, for a "?;" that nothing else claims.
  Sent last_;

  /// The prefix of a fence's answer owed since its exchange ended at its reports; "" when none.
  std::string owed_;
  /// A report that a command already sent may bring is perhaps still to come (a command that
  /// awaited nothing, an exchange that ended before all its reports): until the radio answers
  /// everything sent, no fence ends at its reports, which this one could be taken for.
  bool unsettled_ = false;

  // The exchange in flight.
  bool awaiting_ = false;
  std::string awaited_;
  Done done_;
  int damaged_ = 0;  ///< damaged replies since the command went out
  bool askAgain_ = false;
  bool fence_ = false;          ///< its answer only fences its sets: it still comes after a "?;"
  std::string again_;           ///< what is sent when its reply came damaged
  bool answerTwice_ = false;    ///< asked again after another reply of its came damaged
  int reportsLeft_ = 0;         ///< reports its command may still bring
  bool endsAtReports_ = false;  ///< a fence that ends at its last report
};

}  // namespace pelta
