// Operator commands: the switch commands and the direct frequency entry.
#pragma once

#include <string>
#include <string_view>

#include "core/station.h"
#include "link/link.h"
#include "screen/ui.h"

namespace pelta {

class Commands {
 public:
  Commands(Station& st, Ui& ui, Link& link) : st_(st), ui_(ui), link_(link) {}

  void ritOnCommand() { sendWithReport("RT1;IF;"); }
  void ritOffCommand() { sendWithReport("RT0;IF;"); }
  void xitOnCommand() { sendWithReport("XT1;IF;"); }
  void xitOffCommand() { sendWithReport("XT0;IF;"); }
  void receiveCommand() { sendWithReport("RX;IF;"); }
  void transmitCommand() { sendWithReport("TX;IF;"); }
  void lockCommand() { lockIndicator("LK1;", "LOCK"); }
  void unlockCommand() { lockIndicator("LK0;", "    "); }
  void scanToggle() { toggle(st_.status.scanOn, "SC0;", "SC1;"); }
  void splitToggle() { toggle(st_.status.splitOn, "SP0;", "SP1;"); }
  void tunerToggle();

  /// Asks for a frequency and a VFO and sets that VFO of the radio to it.
  void frequencyEntry();
  /// freqInput reduced to the 11-digit hertz field, into freqDigits.
  void normaliseDigits() { st_.freqDigits = normaliseDigits(st_.freqInput); }
  static std::string normaliseDigits(std::string_view typed);

  /// Where the tuner indicator stands (cells 50 to 54 of box row 8, used by nothing else).
  static constexpr int kTunerRow = 8, kTunerCol = 50;

 private:
  void send(const std::string& cmd, const char* expect);
  void sendWithReport(const char* cmd) { send(cmd, "IF"); }
  void lockIndicator(const char* cmd, const char* indicator);
  void toggle(std::string& flag, const char* offCmd, const char* onCmd);

  Station& st_;
  Ui& ui_;
  Link& link_;
};

}  // namespace pelta
