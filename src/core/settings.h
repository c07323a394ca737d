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

struct Settings {
  std::string myCall = "N0CALL";
  std::string portText = "2";
  /// Where the shared-radio server listens: "" none, "PORT" (this machine only), "ADDRESS:PORT".
  std::string rigctld;
  Colour colorA{14, "COLORA"};
  Colour colorB{7, "COLORB"};
  Colour colorC{7, "COLORC"};
  Colour colorD{4, "COLORD"};
  Colour colorE{14, "COLORE"};
  Colour colorI{2, "COLORI"};
};

}  // namespace pelta
