// The radio link: reply collection, the error rule, the command exchange with its time-out and
// re-send, and model identification.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/event_pump.h"
#include "core/serial_port.h"
#include "core/station.h"
#include "screen/ui.h"

namespace pelta {

class Link {
 public:
  /// Replies longer than this without a ";" keep only their newest bytes.
  static constexpr std::size_t kRxLimit = 4096;

  Link(Station& st, Ui& ui, SerialPort& port, EventPump& pump)
      : st_(st), ui_(ui), port_(port), pump_(pump) {}

  /// The exit confirmation, offered by the timer handler at every sixth tick.
  void setConfirmExit(std::function<void()> confirmExit) { confirmExit_ = std::move(confirmExit); }

  /// Opens the port that portText names and makes onSerialData its arrival handler.
  void openPort();
  /// Takes every waiting character into rxBuffer; delivers it to info when it ends in ";".
  void onSerialData();
  /// The error rule for a device failure: beep, and the program goes on.
  void onError(const DeviceError& error);
  /// Writes cmd and waits until info begins with expect, re-sending after every time-out.
  void exchange();
  void onTimerTick();
  /// Shows cmd and info on the message line and waits for the operator.
  void commErrorReport();
  /// Asks the radio for its identity and writes the model title.
  void identifyModel();

  /// The device that a COM setting names: "1" to "4" are /dev/ttyS0 to /dev/ttyS3, a text
  /// beginning with "/" names a device directly. Anything else is a fatal error.
  static std::string portDevice(const std::string& portText);
  /// Where the reply in a text that ends in ";" begins, past any line noise before it.
  static std::size_t replyStart(std::string_view text);
  /// The model text of an identity reply.
  static std::string modelOf(const std::string& reply);

 private:
  void send();

  Station& st_;
  Ui& ui_;
  SerialPort& port_;
  EventPump& pump_;
  std::function<void()> confirmExit_;
};

}  // namespace pelta
