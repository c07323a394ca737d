// Any PELTA.PRM contents through the start-up and into the main loop: the parameter file is
// applied, the frame, the call sign and the first status panel are drawn with those settings, on
// the fake platform with a radio that answers every query at once.
//
// Checked: a FatalError is the only failure, and without one every colour is a console colour
// (0 to 31 after rounding) and the port setting names a port; the start-up never waits for ever;
// the main loop comes to rest only after the first panel shows the radio's answers; every colour
// setting reads as a number from -99 to 99; the call sign stands at row 2, column 38 in colour E
// (left by the frame); no cell draws as a control character.
//
// Lines that set RIGCTLD are taken out of the input first: that setting opens a real listening
// socket, which has its own target; every other line is used as the input has it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

/// The text without the lines that set RIGCTLD (lines end in LF, as the parameter file's do).
std::string withoutServer(std::string_view text) {
  std::string kept;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? end : end + 1);
    if (line.substr(0, 7) != "RIGCTLD") kept += line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Rig rig;
  rig.parameterFile = withoutServer(std::string_view(reinterpret_cast<const char*>(data), size));
  rig.port.radio = answer;
  rig.waiter.stopAt = 60000;  // every answer comes at once: nothing should wait that long
  bool fatal = false;
  try {
    // The main loop ends only by an exit; with no keys it comes to rest after its first pass.
    check(!rig.runStep([&] { rig.program.run(); }), "the main loop ended by itself");
    check(rig.program.started(), "the start-up did not finish with a radio that answers");
  } catch (const FatalError&) {
    fatal = true;
  }

  const Settings& s = rig.program.settings();
  check(s.rigctld.empty(), "a RIGCTLD line was left in the parameter file");
  for (const Colour* c : {&s.colorA, &s.colorB, &s.colorC, &s.colorD, &s.colorE, &s.colorI}) {
    check(std::isfinite(c->value) && c->value >= -99 && c->value <= 99,
          "a colour setting outside -99 to 99");
  }
  // Every value is checked as it is read, and reading stops at the first that cannot be used:
  // what was taken before it says nothing about the fatal error.
  bool usable = portNamed(s.portText);
  for (const Colour* c : {&s.colorA, &s.colorB, &s.colorC, &s.colorD, &s.colorE, &s.colorI}) {
    usable = usable && consoleColour(*c);
  }
  check(fatal || usable, "no fatal error with a colour or port that cannot be used");

  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      const char32_t g = cp437Glyph(rig.screen().at(row, col).ch);
      check(g >= 0x20 && !(g >= 0x7F && g <= 0x9F), "a cell that draws as a control character");
    }
  }
  if (fatal) return 0;
  const std::size_t n = std::min<std::size_t>(s.myCall.size(), 42);  // cut at the border
  check(rig.text(2, 38, static_cast<int>(n)) == s.myCall.substr(0, n),
        "the call sign is not what row 2 shows");
  if (n > 0) {
    check(rig.fg(2, 38) == static_cast<int>(std::round(s.colorE.value)),
          "the call sign is not in colour E, the frame's");
  }
  // The first pass drew what the radio answered.
  check(rig.text(7, 27, 9) == "14.025.00", "the panel does not show the report's frequency");
  check(rig.text(11, 14, 9) == "14.025.00", "the panel does not show VFO A's answer");
  check(rig.text(12, 14, 9) == "07.040.00", "the panel does not show VFO B's answer");
  check(rig.text(13, 14, 9) == "03.550.00", "the panel does not show the memory answer");
  check(rig.text(3, 27, 27) == "TS-440S TRANSCEIVER CONTROL", "the title does not name the model");
  return 0;
}
