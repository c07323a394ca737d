// The fake platform: a virtual clock, a scripted console, a serial port with an in-process
// responder, and a waiter that advances the virtual clock to the next scheduled event.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/serial_port.h"
#include "core/waiter.h"
#include "screen/screen_buffer.h"

namespace pelta::testing {

/// Thrown by the waiter when nothing more is scheduled: the program would wait for ever.
struct Idle : std::runtime_error {
  Idle() : std::runtime_error("the program waits and nothing more is scheduled") {}
};

class VirtualClock : public Clock {
 public:
  Millis now() override { return now_; }
  /// Noon at 0 ms, one second a thousand milliseconds.
  TimeOfDay timeOfDay() override;
  void set(Millis t) { now_ = t; }

 private:
  Millis now_ = 0;
};

class FakeConsole : public Console {
 public:
  explicit FakeConsole(VirtualClock& clock) : clock_(clock) {}
  void render(ScreenBuffer& screen) override {
    ++renders;
    shown_ = &screen;
    screen.clean();
  }
  void beep() override { ++beeps; }
  void collectInput() override;
  std::string takeKey() override;
  /// As the real one: true when takeKey() would give a key (it takes in the keys due first).
  bool keyWaiting() override { return !queue_.empty() || keyDue(); }
  std::optional<Millis> inputDeadline() override { return std::nullopt; }
  /// True when a typed key is due that collectInput() has not yet taken.
  bool keyDue() const;

  /// A key typed `after` ms from now (keys typed at the same time keep their order).
  void type(const std::string& key, Millis after = 0);
  /// Several one-character keys typed now.
  void typeText(const std::string& text);
  std::optional<Millis> nextKeyTime() const;
  /// The screen last rendered, as the terminal shows it (null before the first render).
  const ScreenBuffer* shown() const { return shown_; }

  int beeps = 0;
  int renders = 0;
  std::vector<std::string> taken;  ///< every key the program took, in order

 private:
  VirtualClock& clock_;
  std::multimap<Millis, std::string> scheduled_;
  std::deque<std::string> queue_;
  const ScreenBuffer* shown_ = nullptr;
};

/// Descriptors the fake waiter hands out readiness for.
inline constexpr int kFakeTerminalFd = 1001;
inline constexpr int kFakeSerialFd = 1002;

/// A serial port whose far end is a function: every write is handed to `radio`, whose answer
/// arrives `latency` ms later.
class FakeSerial : public SerialPort {
 public:
  explicit FakeSerial(VirtualClock& clock) : clock_(clock) {}
  void open(const std::string& device) override;
  bool isOpen() const override { return open_; }
  std::string_view read() override;
  void write(std::string_view bytes) override;
  bool outputPending() const override { return false; }
  void flush() override {}
  void discardOutput() override {}
  void close() override { open_ = false; }
  int pollFd() const override { return open_ && !gone_ ? kFakeSerialFd : -1; }
  bool lost() const override { return open_ && gone_; }
  /// A lost port opens again unless failReopen; then the radio is heard again.
  void reopen() override;

  /// Bytes the radio sends by itself, `after` ms from now.
  void deliver(const std::string& bytes, Millis after = 0);
  std::optional<Millis> nextArrival() const;
  /// True when bytes have arrived that read() has not yet taken.
  bool arrived() const;

  std::function<std::string(const std::string&)> radio;
  Millis latency = 0;
  std::string openedDevice;
  std::vector<std::string> writes;  ///< every write, as written (with its carriage return)
  bool failOpen = false;
  int failWrites = 0;         ///< the next n writes fail as device errors
  bool hangUp = false;        ///< read() fails once as a device error, then nothing arrives
  bool failReopen = false;    ///< reopen() fails as a device error
  int reopens = 0;            ///< successful reopen() calls
  bool writeReopens = false;  ///< a write to a lost port opens it first, as a device's does

 private:
  VirtualClock& clock_;
  bool open_ = false;
  bool gone_ = false;
  std::multimap<Millis, std::string> incoming_;
  std::string taken_;  ///< what the last read() gave
};

/// Runs one routine until it returns (true) or waits with nothing more scheduled (false).
template <typename F>
bool runUntilIdle(F&& f) {
  try {
    f();
    return true;
  } catch (const Idle&) {
    return false;
  }
}

/// Advances the virtual clock to the next scheduled event (a key, an arrival, a deadline) and
/// reports the fake descriptors ready.
class FakeWaiter : public Waiter {
 public:
  FakeWaiter(VirtualClock& clock, FakeConsole& console, FakeSerial& port)
      : clock_(clock), console_(console), port_(port) {}
  void wait(std::span<PollEntry> entries, std::optional<Millis> deadline) override;
  /// Something that happens from outside at `t`, as a signal does: it ends the wait that
  /// reaches `t` and runs there (it may throw, out of the wait).
  void at(Millis t, std::function<void()> f) { happenings_.emplace(t, std::move(f)); }
  int waits = 0;
  /// The program counts as idle once nothing is scheduled before this time.
  std::optional<Millis> stopAt;

 private:
  VirtualClock& clock_;
  FakeConsole& console_;
  FakeSerial& port_;
  std::multimap<Millis, std::function<void()>> happenings_;
  Millis lastNow_ = -1;
  int sameTime_ = 0;
};

}  // namespace pelta::testing
