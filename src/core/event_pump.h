// The event pump: every waiting loop of the program goes through wait(), which blocks until
// something can have changed and then serves the two event handlers.
#pragma once

#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/serial_port.h"
#include "core/waiter.h"

namespace pelta {

class EventPump {
 public:
  static constexpr Millis kTimerPeriod = 10000;

  EventPump(Clock& clock, Waiter& waiter, Console& console)
      : clock_(clock), waiter_(waiter), console_(console) {}

  /// The arrival handler, served whenever characters wait on `port` and it is not running.
  void setSerialHandler(SerialPort* port, std::function<void()> onSerialData) {
    port_ = port;
    onSerialData_ = std::move(onSerialData);
  }
  /// The timer handler, served at each due tick while the timer is armed.
  void setTimerHandler(std::function<void()> onTimerTick) { onTimerTick_ = std::move(onTimerTick); }
  /// Called for a device failure met while the pump itself asks the port how much waits.
  void setDeviceErrorHandler(std::function<void(const DeviceError&)> f) {
    onDeviceError_ = std::move(f);
  }
  /// Called before blocking: draw the screen model.
  void setFlush(std::function<void()> f) { flush_ = std::move(f); }
  /// Called after every wake-up (signals, terminal resize).
  void setWakeHook(std::function<void()> f) { wake_ = std::move(f); }

  /// Arms the timer; the first tick comes a full period later. Arming while armed changes nothing.
  void armTimer();
  /// Disarms the timer and drops a tick that is due but not yet served.
  void disarmTimer() { armed_ = false; }
  bool timerArmed() const { return armed_; }

  /// One wait boundary: flush the screen, block until input or the next deadline, serve.
  void wait();
  /// Serve the handlers that are due, without blocking.
  void serve();
  /// Wait boundaries until `ms` have passed (events keep being served).
  void pause(Millis ms);

  Clock& clock() { return clock_; }

 private:
  std::optional<Millis> nextDeadline();

  Clock& clock_;
  Waiter& waiter_;
  Console& console_;
  SerialPort* port_ = nullptr;
  std::function<void()> onSerialData_;
  std::function<void()> onTimerTick_;
  std::function<void(const DeviceError&)> onDeviceError_;
  std::function<void()> flush_;
  std::function<void()> wake_;
  bool armed_ = false;
  Millis nextTick_ = 0;
  bool inSerial_ = false;
  bool inTick_ = false;
  std::optional<Millis> pauseUntil_;
};

}  // namespace pelta
