// What the parameter file sets.
#pragma once

#include <string>

namespace pelta {

/// A colour setting: the number from the parameter file (it may carry a fraction) and its key,
/// so that a colour the console cannot show can be reported by name.
struct Colour {
  double value;
  const char* key;
};

/// What the shared-radio server lets its clients do (CLIENTS=ALL|TUNE|READ).
enum class ClientAccess {
  kAll,   ///< everything
  kTune,  ///< everything but transmit
  kRead,  ///< reads only
};

struct Settings {
  std::string myCall = "N0CALL";
  std::string portText = "2";
  /// False while the parameter file has no COM line: portText is the default then.
  bool portFromFile = false;
  /// Where the shared-radio server listens: "" none, "PORT" (this machine only), "ADDRESS:PORT".
  std::string rigctld;
  /// What the server's clients may do.
  ClientAccess clients = ClientAccess::kAll;
  /// The longest a transmission may last, in seconds (TXLIMIT); 0 for no limit.
  int txLimitSeconds = 600;
  /// The model the command line expects (-m), as its Hamlib model number (2002 the TS-440S); 0
  /// none. The radio's own identity still decides; a mismatch is said once.
  int expectedModel = 0;
  /// Without the screen: one log line per client command and its answer (-v).
  bool verbose = false;
  Colour colorA{14, "COLORA"};
  Colour colorB{7, "COLORB"};
  Colour colorC{7, "COLORC"};
  Colour colorD{4, "COLORD"};
  Colour colorE{14, "COLORE"};
  Colour colorI{2, "COLORI"};
};

}  // namespace pelta
