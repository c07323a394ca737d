// Every program-wide value, in one object that lives from start to end.
#pragma once

#include <array>
#include <string>

#include "core/settings.h"

namespace pelta {

/// The decoded radio status. Texts are kept exactly as cut from the radio's replies.
struct RadioStatus {
  std::string freqText, vfoAText, vfoBText, memFreqText;
  std::string ritText;
  std::string ritOn, xitOn, txRx, scanOn, splitOn;
  std::string vfoSelect;  ///< "0" VFO A, "1" VFO B, "2" memory channel
  std::string memChannel;
  std::string modeText, memMode, vfoAMode, vfoBMode;
  long freqKHz = 0;
  std::string bandLabel;
};

struct Station {
  Settings settings;
  RadioStatus status;

  // The command exchange.
  std::string cmd;
  std::string expect;
  std::string info;      ///< the latest complete reply from the radio
  std::string rxBuffer;  ///< characters received since the last delivered reply
  /// The newest status report delivered, and the report the last status pass decoded: a report
  /// that a pass's own follow-up replies replaced in info still gets its pass.
  std::string newestReport, decodedReport;
  std::string timedOut;  ///< "Y" once a tick has come, "N" once the exchange acted on it
  int timeoutCount = 0;

  std::string model = "440";
  std::string key;       ///< the key last read: "", one character, or code 0 + scan code
  std::string helpPage;  ///< "1", "2", or "0"/"" for none
  std::string tunerOn;   ///< "1" when the tuner was last switched on from here

  // Frequency entry.
  std::string freqInput, freqDigits, vfoAnswer;

  /// Widths last drawn of the four frequency fields (operating, VFO A, VFO B, memory), so a
  /// shorter text that replaces a longer one blanks the cell left behind.
  std::array<std::size_t, 4> drawnFreqWidth{};

  bool errorRuleInstalled = false;
};

}  // namespace pelta
