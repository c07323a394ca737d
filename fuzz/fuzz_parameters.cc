// Any PELTA.PRM contents through the start-up: the parameter file is applied, the frame, the
// call sign and the first status panel are drawn with those settings, on the fake platform
// with a radio that answers every query.
//
// Checked: a FatalError is the only failure, and it comes exactly when a colour the start-up
// uses is not a console colour (0 to 31 after rounding) or the port setting names no port;
// every colour setting reads as a number from -99 to 99; the call sign stands at row 2,
// column 38 in colour E (left by the frame); no cell draws as a control character.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "link/link.h"
#include "screen/cp437.h"
#include "support/reports.h"
#include "support/rig.h"

namespace {

using namespace pelta;
using namespace pelta::testing;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_parameters: %s\n", what);
    std::abort();
  }
}

bool consoleColour(const Colour& c) {
  const double r = std::round(c.value);
  return r >= 0 && r <= 31;
}

bool portNamed(const std::string& portText) {
  try {
    Link::portDevice(portText);
    return true;
  } catch (const FatalError&) {
    return false;
  }
}

std::string answer(const std::string& w) {
  if (w.rfind("ID;", 0) == 0) return "ID004;";
  if (w.rfind("AI1;", 0) == 0) return Report{}.text();
  if (w.rfind("FA;", 0) == 0) return vfoReply('A', "00014025000");
  if (w.rfind("FB;", 0) == 0) return vfoReply('B', "00007040000");
  if (w.rfind("MR", 0) == 0) return memoryReply("05", "00003550000", '1');
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Rig rig;
  rig.parameterFile.assign(reinterpret_cast<const char*>(data), size);
  rig.port.radio = answer;
  rig.waiter.stopAt = 60000;  // every answer comes at once: nothing should wait that long
  bool fatal = false;
  try {
    const bool done = rig.runStep([&] {
      rig.program.startUp();
      rig.program.status.statusPass();
    });
    check(done, "the start-up waited for ever with a radio that answers");
  } catch (const FatalError&) {
    fatal = true;
  }

  const Settings& s = rig.st.settings;
  for (const Colour* c : {&s.colorA, &s.colorB, &s.colorC, &s.colorD, &s.colorE, &s.colorI}) {
    check(std::isfinite(c->value) && c->value >= -99 && c->value <= 99,
          "a colour setting outside -99 to 99");
  }
  bool usable = portNamed(s.portText);
  for (const Colour* c : {&s.colorA, &s.colorB, &s.colorC, &s.colorE, &s.colorI}) {
    usable = usable && consoleColour(*c);
  }
  check(fatal == !usable, fatal ? "a fatal error with usable settings"
                                : "no fatal error with a colour or port that cannot be used");

  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      const char32_t g = cp437Glyph(rig.screen.at(row, col).ch);
      check(g >= 0x20 && !(g >= 0x7F && g <= 0x9F), "a cell that draws as a control character");
    }
  }
  if (fatal) return 0;
  const std::size_t n = std::min<std::size_t>(s.myCall.size(), 43);
  check(rig.text(2, 38, static_cast<int>(n)) == s.myCall.substr(0, n),
        "the call sign is not what row 2 shows");
  if (n > 0) {
    check(rig.fg(2, 38) == static_cast<int>(std::round(s.colorE.value)),
          "the call sign is not in colour E, the frame's");
  }
  return 0;
}
