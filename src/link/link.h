// The radio link: reply collection, the command exchange with its time-out, and model
// identification. It shows nothing: what the operator sees of a time-out or a rejection is
// decided above it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/event_pump.h"
#include "core/serial_port.h"

namespace pelta {

/// How an exchange ended.
struct Reply {
  enum class Kind {
    kAnswer,    ///< the reply that began with the expected prefix (empty when none was awaited)
    kTimeout,   ///< the exchange timer ticked first
    kRejected,  ///< the radio answered "?;"
  };
  Kind kind = Kind::kAnswer;
  std::string text;
};

/// Makes exchanges on behalf of someone who decides what a time-out means. Abstract so that
/// routines which only need to ask the radio something take no more than this.
class Exchanger {
 public:
  virtual ~Exchanger() = default;
  /// Sends `command` and returns the reply that begins with `prefix` (at once for an empty
  /// prefix). Time-outs are dealt with inside; a rejection is returned as such.
  virtual Reply ask(std::string_view command, std::string_view prefix) = 0;
};

class Link {
 public:
  /// Bytes kept at most while no ";" comes: past twice this, only the newest this many stay.
  static constexpr std::size_t kRxLimit = 4096;
  /// How often a query whose reply came damaged is asked again before the time-out path.
  static constexpr int kNoiseRetries = 2;
  /// At 4800 baud with 11 bits a character the line moves about 2.3 ms a byte; a write may stall
  /// for a generous multiple of that before the device counts as not taking data.
  static constexpr Millis kWriteGraceMs = 1000;
  static constexpr Millis kWriteMsPerByte = 5;
  /// Commands that awaited nothing kept for naming a "?;" that answers one of them.
  static constexpr std::size_t kUnansweredKept = 16;

  Link(SerialPort& port, EventPump& pump) : port_(port), pump_(pump) {}

  /// The error rule for a device failure: the program goes on.
  void setErrorRule(std::function<void(const DeviceError&)> rule) { errorRule_ = std::move(rule); }
  /// Told of every well-formed status report as it comes, also of those a newer one replaces
  /// before a pass takes it.
  void setReportObserver(std::function<void(std::string_view)> f) {
    reportObserver_ = std::move(f);
  }
  /// Called at every tick of the exchange timer, after the exchange has noted the time-out.
  void setTickObserver(std::function<void()> f) { tickObserver_ = std::move(f); }

  /// How long openPort() waits for a network connection to be made.
  static constexpr Millis kConnectTimeoutMs = 5000;

  /// Opens the port and watches it. A network connection is waited for in the pump, at most
  /// kConnectTimeoutMs: then FatalError "cannot reach <device>: timed out".
  void openPort(const std::string& device);
  void closePort();

  /// Writes `command` with its carriage return and waits for the reply that begins with
  /// `prefix` (none for an empty prefix). Returns the reply, a time-out (the first tick of the
  /// exchange timer since it was armed, or since the last time-out), or a rejection. The timer
  /// stays armed after a time-out, so the caller's report and re-send keep its period;
  /// endExchange() disarms it. A damaged reply makes it send the command again, at most
  /// kNoiseRetries times.
  Reply exchange(std::string_view command, std::string_view prefix);
  void endExchange() { pump_.disarmTimer(); }

  /// Status reports come so far.
  unsigned long reportCount() const { return reportSeq_; }
  /// True when a status report came that takeReport() has not yet given out.
  bool reportWaiting() const { return reportSeq_ != takenSeq_; }
  /// The newest status report; older ones that it replaced are never given out.
  std::string takeReport();
  /// The newest status report, taken or not ("" before the first).
  const std::string& newestReport() const { return newestReport_; }
  /// The latest complete reply ("" after a time-out): what the time-out report shows.
  const std::string& latestReply() const { return latestReply_; }
  /// The command that a "?;" answered, once for each "?;".
  std::optional<std::string> takeRejection();
  /// Damaged replies seen so far.
  long noiseCount() const { return noise_; }

  /// Takes what the port has and delivers every complete reply.
  void onSerialData();
  void onTimerTick();

  /// The device that a COM setting names: "1" to "4" are /dev/ttyS0 to /dev/ttyS3, a text
  /// beginning with "/" names a device directly, HOST:PORT a network link. Anything else is a
  /// fatal error.
  static std::string portDevice(const std::string& portText);
  /// The model text of an identity reply ("4XX" for a digit the table does not know).
  static std::string modelOf(std::string_view reply);

 private:
  void deliver(std::string_view text);
  void send(std::string_view command);
  /// Watches the port's descriptor for what it needs now (it changes when the port is lost or
  /// reopened).
  void syncWatch();
  void onPortReady(unsigned ready);

  SerialPort& port_;
  EventPump& pump_;
  std::function<void(const DeviceError&)> errorRule_;
  std::function<void()> tickObserver_;
  std::function<void(std::string_view)> reportObserver_;
  int watchedFd_ = -1;
  std::string rxBuffer_;
  std::string latestReply_;
  std::string newestReport_;
  unsigned long reportSeq_ = 0, takenSeq_ = 0;
  std::string lastCommand_;
  std::deque<std::string> rejections_;
  /// Commands that awaited nothing and that no reply has followed yet, oldest first.
  std::deque<std::string> unanswered_;
  bool sending_ = false;  ///< an exchange's command is going out
  long noise_ = 0;
  bool timedOut_ = false;

  // The exchange in flight.
  std::string_view awaited_;
  bool awaiting_ = false;
  std::optional<Reply> answer_;
  int damaged_ = 0;  ///< damaged replies since the command went out
  bool askAgain_ = false;
};

}  // namespace pelta
