// Bytes on the serial line, in pieces and at times the input chooses, through reply collection,
// status decoding and the status panel, on the fake platform.
//
// Input: records, each a header byte H and what follows it. H & 0x1F is the piece's length
// (0 to 31 bytes follow). H >> 5 is the gap before the piece: 0, 1, 10, 100, 1000, 10000 or
// 30000 ms; 7 means no gap, and the piece is typed on the keyboard instead (each byte one key;
// ESC ends a pause prompt). H = 0 followed by 0xF1 is a flood: one more byte follows, and 4500
// copies of it arrive (a two-byte marker, so that mutations seldom make a slow input).
//
// The driver is the main loop without its keys: whenever info begins with "IF" a status pass
// runs (its follow-up replies come from later pieces); an identity reply names the model;
// otherwise it waits for the next event. A timed-out exchange shows its report and pauses, as
// in the program.
//
// Checked after every step: rxBuffer stays within 2 * kRxLimit; info is empty or ends in ";".
// After every status pass: the panel's fields show exactly the texts decoded. At the end: no
// cell draws as a control character, and each row's UTF-8 form is 80 glyphs none of which is a
// C0 or C1 control. Once at start-up: no byte at all has a control for its glyph.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/text.h"
#include "link/link.h"
#include "screen/cp437.h"
#include "support/rig.h"

namespace {

using namespace pelta;
using namespace pelta::testing;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_replies: %s\n", what);
    std::abort();
  }
}

constexpr Millis kGaps[7] = {0, 1, 10, 100, 1000, 10000, 30000};
constexpr std::size_t kFlood = 4500;
constexpr std::uint8_t kFloodMark = 0xF1;

bool controlGlyph(char32_t g) {
  return g < 0x20 || (g >= 0x7F && g <= 0x9F);
}

/// The code points of a UTF-8 text (only the forms cp437ToUtf8 writes: 1 to 3 bytes).
std::u32string decodeUtf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
    check(n > 0 && i + n <= s.size(), "the terminal text is not well-formed UTF-8");
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k < n; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      check((c & 0xC0) == 0x80, "the terminal text is not well-formed UTF-8");
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

void checkScreen(const ScreenBuffer& screen) {
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      check(!controlGlyph(cp437Glyph(screen.at(row, col).ch)), "a cell draws as a control");
    }
    const std::u32string glyphs = decodeUtf8(cp437ToUtf8(screen.rowText(row)));
    check(glyphs.size() == ScreenBuffer::kCols, "a row does not draw as 80 glyphs");
    for (char32_t g : glyphs) check(!controlGlyph(g), "a control code reaches the terminal");
  }
}

void checkLink(const Station& st) {
  check(st.rxBuffer.size() <= 2 * Link::kRxLimit, "rxBuffer grew past its bound");
  check(st.info.empty() || st.info.back() == ';', "info holds a reply that does not end in ;");
}

void checkField(const Rig& rig, int row, int col, const std::string& text, const char* what) {
  check(rig.text(row, col, static_cast<int>(text.size())) == text, what);
}

void checkPanel(const Rig& rig) {
  const RadioStatus& s = rig.st.status;
  checkField(rig, 7, 27, s.freqText, "the operating frequency is not what was decoded");
  checkField(rig, 7, 38, s.ritText, "the RIT offset is not what was decoded");
  checkField(rig, 8, 27, s.modeText, "the mode is not what was decoded");
  checkField(rig, 11, 14, s.vfoAText, "VFO A is not what was decoded");
  checkField(rig, 11, 26, s.vfoAMode, "VFO A's mode is not what was decoded");
  checkField(rig, 12, 14, s.vfoBText, "VFO B is not what was decoded");
  checkField(rig, 12, 26, s.vfoBMode, "VFO B's mode is not what was decoded");
  checkField(rig, 12, 40, s.bandLabel, "the band label is not the one looked up");
  checkField(rig, 13, 9, s.memChannel, "the memory channel is not what was decoded");
  checkField(rig, 13, 14, s.memFreqText, "the memory frequency is not what was decoded");
  checkField(rig, 13, 26, s.memMode, "the memory mode is not what was decoded");
  check(s.freqText.size() <= 10 && s.vfoAText.size() <= 10 && s.vfoBText.size() <= 10 &&
            s.memFreqText.size() <= 10,
        "a frequency text longer than its field");
  if (!s.freqText.empty()) {
    check(rig.fg(7, 27) == static_cast<int>(rig.st.settings.colorA.value),
          "the operating frequency is not in colour A");
  }
}

/// Schedules the input's pieces on the virtual timeline; returns when the last one comes.
Millis schedule(Rig& rig, const std::uint8_t* data, std::size_t size) {
  Millis at = 0;
  for (std::size_t i = 0; i < size;) {
    const unsigned h = data[i++];
    const unsigned kind = h >> 5;
    const std::size_t len = h & 0x1F;
    std::string piece;
    if (h == 0 && i + 1 < size && data[i] == kFloodMark) {
      piece.assign(kFlood, static_cast<char>(data[i + 1]));
      i += 2;
    } else {
      const std::size_t n = std::min(len, size - i);
      piece.assign(reinterpret_cast<const char*>(data + i), n);
      i += n;
    }
    if (kind == 7) {
      for (char c : piece) rig.console.type(std::string(1, c), at);
    } else {
      at += kGaps[kind];
      if (!piece.empty()) rig.port.deliver(piece, at);
    }
  }
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    check(!controlGlyph(cp437Glyph(byte)), "a byte whose glyph is a control");
    check(decodeUtf8(cp437ToUtf8(std::string(1, static_cast<char>(byte)))) ==
              std::u32string(1, cp437Glyph(byte)),
          "a byte whose terminal text is not its glyph");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Rig rig;
  Program& p = rig.program;
  Station& st = rig.st;
  p.pump.setDeviceErrorHandler([&](const DeviceError& e) { p.link.onError(e); });
  p.pump.setTimerHandler([&] { p.link.onTimerTick(); });
  p.ui.setColour(st.settings.colorA);
  rig.screen.setBackground(1);
  rig.screen.clear();
  p.ui.drawFrame();
  p.link.openPort();

  // Room after the last piece for six time-outs and the exit confirmation they bring.
  rig.waiter.stopAt = schedule(rig, data, size) + 7 * EventPump::kTimerPeriod;
  try {
    for (;;) {
      if (beginsWith(st.info, "IF")) {
        p.ui.drawLegend();
        p.status.statusPass();
        checkLink(st);
        checkPanel(rig);
      } else {
        if (beginsWith(st.info, "ID")) {
          st.model = Link::modelOf(st.info);
          // Too short a reply leaves the model empty; anything else names three characters.
          check(st.model.size() == 3 || (st.model.empty() && st.info.size() < 5),
                "a model text that is neither three characters nor empty for a short reply");
          p.ui.drawModelTitle();
          checkField(rig, 3, 27, "TS-" + st.model + "S TRANSCEIVER CONTROL",
                     "the title does not name the model");
        }
        p.pump.wait();
        checkLink(st);
      }
    }
  } catch (const Idle&) {
    // Waiting for more from the radio or the operator: the input is used up.
  } catch (const ProgramExit&) {
    // ESC at the exit confirmation that six time-outs bring.
  }
  checkLink(st);
  checkScreen(rig.screen);
  return 0;
}
