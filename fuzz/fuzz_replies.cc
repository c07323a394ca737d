// Bytes on the serial line, in pieces and at times the input chooses, through reply collection,
// reply validation, status decoding and the status panel, on the fake platform.
//
// Input: records, each a header byte H and what follows it. H & 0x1F is the piece's length
// (0 to 31 bytes follow). H >> 5 is the gap before the piece: 0, 1, 10, 100, 1000, 10000 or
// 30000 ms; 7 means no gap, and the piece is typed on the keyboard instead (each byte one key;
// ESC ends a pause prompt). H = 0 followed by 0xF1 is a flood: one more byte follows, and 4500
// copies of it arrive (a two-byte marker, so that mutations seldom make a slow input).
//
// The driver is the main loop without its keys: whenever a status report waits, a status pass
// runs as the program's does (the report and the status box and rows it tells, then the FA, FB
// and memory queries, each answer's row drawn as it comes, then the panel; the follow-up replies
// come from later pieces); an identity reply names the model; otherwise it
// shows the rejections and waits for the next event. A timed-out exchange shows its report and
// pauses, and every sixth tick offers the exit, as in the program.
//
// Checked after every step: every reply the link gives out (the newest report, the latest reply,
// each exchange's answer) has the reply shape and, for the replies the program decodes, a digit,
// flag or sign at every position decoding reads (checked here on its own, not through the
// link's validator); none is longer than the reply buffer may grow (2 * kRxLimit); the count of
// damaged replies never goes down. Whenever the pass draws, and after it: each panel field drawn
// shows the text of what was decoded, the decoded frequencies are the digits of the replies the
// pass took (a VFO's, until its own answer comes, the report's when the report selects it), and
// nothing but an answer with the awaited prefix was decoded. At the end: no cell holds a C0
// control byte or DEL (the program writes none, so such a byte could only come from the line),
// no cell draws as a control character, and each row's UTF-8 form is 80 glyphs none of which is
// a C0 or C1 control. Once at start-up: no byte at all has a control for its glyph.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cat/models.h"
#include "control/exit_question.h"
#include "control/operator_exchange.h"
#include "core/errors.h"
#include "core/text.h"
#include "link/link.h"
#include "screen/cp437.h"
#include "status/panel_text.h"
#include "support/panel_rig.h"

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
      const unsigned char ch = screen.at(row, col).ch;
      check(ch >= 0x20 && ch != 0x7F, "a control byte from the line reached the screen model");
      check(!controlGlyph(cp437Glyph(ch)), "a cell draws as a control");
    }
    const std::u32string glyphs = decodeUtf8(cp437ToUtf8(screen.rowText(row)));
    check(glyphs.size() == ScreenBuffer::kCols, "a row does not draw as 80 glyphs");
    for (char32_t g : glyphs) check(!controlGlyph(g), "a control code reaches the terminal");
  }
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

/// What decoding needs of a reply, written down here on its own: the reply shape (two capitals,
/// then digits, blanks and signs, then one ";"), and for the replies that are decoded a digit,
/// flag or sign at each position read ('d' digit, 'f' 0 or 1, 's' sign, counted from 3).
bool readable(std::string_view r) {
  if (r == "?;") return true;
  if (r.size() < 3 || r.back() != ';') return false;
  if (r[0] < 'A' || r[0] > 'Z' || r[1] < 'A' || r[1] > 'Z') return false;
  for (std::size_t i = 2; i + 1 < r.size(); ++i) {
    if (!digit(r[i]) && r[i] != ' ' && r[i] != '+' && r[i] != '-') return false;
  }
  std::string_view reads;
  const std::string_view prefix = r.substr(0, 2);
  if (prefix == "IF") reads = "ddddddddddd     sddddff ddfddff";
  if (prefix == "FA" || prefix == "FB") reads = "ddddddddddd";
  if (prefix == "MR") reads = "    dddddddddddd";
  if (prefix == "ID") reads = "ddd";
  if (r.size() < 3 + reads.size()) return false;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const char c = r[2 + i];
    if (reads[i] == 'd' && !digit(c)) return false;
    if (reads[i] == 'f' && c != '0' && c != '1') return false;
    if (reads[i] == 's' && c != '+' && c != '-') return false;
  }
  return true;
}

/// The 11-digit frequency at `pos` (counted from 1) of a reply that readable() accepted.
Hertz hertzAt(std::string_view r, std::size_t pos) {
  Hertz hz = 0;
  for (std::size_t i = 0; i < 11; ++i) hz = hz * 10 + (r[pos - 1 + i] - '0');
  return hz;
}

void checkReply(std::string_view r, const char* what) {
  check(r.size() <= 2 * Link::kRxLimit, "a reply longer than the reply buffer may grow");
  check(r.empty() || readable(r), what);
}

/// What the main loop drives between keys, on the fake platform: the panel's parts (the link,
/// the status, the Ui) with the operator exchange, the modes it opens, and the exit question it
/// offers, which ends as the program's does.
struct ExchangeRig : PanelRig {
  ExchangeRig() {
    exchange.setExitQuestion([this](std::function<void()> declined) {
      modes.open(std::make_unique<ExitQuestion>(
          settings, ui,
          [] {
            throw ProgramExit{0, true};
          },
          std::move(declined)));
    });
  }
  ModeStack modes;
  OperatorExchange exchange{settings, ui, link, pump, modes};
};

class Driver {
 public:
  explicit Driver(ExchangeRig& rig) : rig_(rig) {}

  void checkLink() {
    checkReply(rig_.link.newestReport(), "the newest report is not a reply decoding can read");
    checkReply(rig_.link.latestReply(), "the latest reply is not a reply decoding can read");
    check(rig_.link.newestReport().empty() || beginsWith(rig_.link.newestReport(), "IF"),
          "the newest report is not a status report");
    check(rig_.link.noiseCount() >= noise_, "the count of damaged replies went down");
    noise_ = rig_.link.noiseCount();
  }

  /// One exchange of the pass; the answer when it came with the awaited prefix (a query of the
  /// pass is not sent again after a time-out: it ends without one).
  std::optional<std::string> ask(const std::string& command, std::string_view prefix) {
    std::optional<Reply> got;
    rig_.exchange.start({.query = {.command = command, .answer = prefix},
                         .done = [&got](const Reply& r) { got = r; },
                         .resend = false});
    while (!got) waitStep();
    const Reply r = *got;
    if (r.kind == Reply::Kind::kTimeout) return std::nullopt;
    if (r.kind == Reply::Kind::kRejected) {
      check(r.text == "?;", "a rejection that is not ?;");
      return std::nullopt;
    }
    check(beginsWith(r.text, prefix), "an answer without the awaited prefix");
    checkReply(r.text, "an answer that decoding cannot read");
    return r.text;
  }

  /// A status pass as the main loop runs it when no key waits: the report decoded and the status
  /// box and rows drawn from it at once, then each query's answer decoded and its row drawn.
  void statusPass() {
    rig_.ui.drawLegend();
    const std::string report = rig_.link.takeReport();
    check(beginsWith(report, "IF"), "a status pass without a status report");
    checkReply(report, "a status report that decoding cannot read");
    rig_.status.takeReport(report);
    rig_.status.drawStatusBox();
    // The selected VFO's frequency is the operating frequency. A row that has never had its
    // reply (the first pass) is drawn only once it comes.
    if (report[30] == '0') {
      vfoA_ = hertzAt(report, 3);
      vfoAShown_ = true;
    }
    if (report[30] == '1') {
      vfoB_ = hertzAt(report, 3);
      vfoBShown_ = true;
    }
    checkBox(report);
    if (vfoAShown_) checkVfoA();
    if (vfoBShown_) checkVfoB();
    if (memoryShown_) checkMemory(report);
    if (auto fa = ask("FA;", "FA")) {
      rig_.status.takeVfoA(*fa);
      rig_.status.drawVfoARow();
      vfoA_ = hertzAt(*fa, 3);
      vfoAShown_ = true;
      checkVfoA();
    }
    if (auto fb = ask("FB;", "FB")) {
      rig_.status.takeVfoB(*fb);
      rig_.status.drawVfoBRow();
      vfoB_ = hertzAt(*fb, 3);
      vfoBShown_ = true;
      checkVfoB();
    }
    if (auto mr = ask(rig_.status.memoryQuery().command, "MR")) {
      rig_.status.takeMemory(*mr);
      rig_.status.drawMemoryRow();
      memory_ = hertzAt(*mr, 7);
      memoryShown_ = true;
      checkMemory(report);
    }
    rig_.status.drawPanel();
    if (rig_.link.newestReport() == report) rig_.link.takeReport();
    checkLink();
    checkBox(report);
    checkVfoA();
    checkVfoB();
    checkMemory(report);
  }

  void waitStep() {
    if (beginsWith(rig_.link.latestReply(), "ID")) {
      const cat::ModelFacts& model = cat::modelOfIdentity(rig_.link.latestReply());
      rig_.ui.drawModelTitle(model.title);
      checkField(3, 27, std::string(model.title), "the title does not name the model");
    }
    rig_.exchange.showRejections();
    rig_.pump.wait();
    // Keys go to the notice or report that is up, as the main loop hands them on.
    for (std::string key; !rig_.modes.empty() && !(key = rig_.console.takeKey()).empty();) {
      rig_.modes.key(key);
    }
    rig_.modes.sweep();
    checkLink();
  }

  void run() {
    for (;;) {
      if (rig_.link.reportWaiting()) {
        statusPass();
      } else {
        waitStep();
      }
    }
  }

 private:
  void checkField(int row, int col, const std::string& text, const char* what) {
    check(rig_.text(row, col, static_cast<int>(text.size())) == text, what);
  }

  // Each check: what was decoded is what the well-formed replies said, and what is drawn is
  // what was decoded.

  void checkBox(const std::string& report) {
    const RadioStatus& s = rig_.status.current();
    check(s.known, "a pass that decoded no report");
    check(s.frequency == hertzAt(report, 3), "the operating frequency is not the report's");
    const std::string freq = frequencyText(s.frequency);
    check(freq.size() <= 10, "a frequency text longer than its field");
    checkField(7, 27, freq, "the operating frequency is not what was decoded");
    checkField(7, 38, offsetText(s.offset), "the RIT offset is not what was decoded");
    checkField(8, 27, modeName(s.mode), "the mode is not what was decoded");
    checkField(12, 40, rig_.status.bandLabel(), "the band label is not the one looked up");
    check(rig_.fg(7, 27) == static_cast<int>(rig_.settings.colorA.value),
          "the operating frequency is not in colour A");
  }

  void checkVfoA() {
    const RadioStatus& s = rig_.status.current();
    check(s.vfoA == vfoA_, "VFO A's frequency is neither an FA answer's nor the report's");
    const std::string a = frequencyText(s.vfoA);
    check(a.size() <= 10, "a frequency text longer than its field");
    checkField(11, 14, a, "VFO A is not what was decoded");
    if (s.vfoAMode) checkField(11, 26, modeName(*s.vfoAMode), "VFO A's mode is not as decoded");
  }

  void checkVfoB() {
    const RadioStatus& s = rig_.status.current();
    check(s.vfoB == vfoB_, "VFO B's frequency is neither an FB answer's nor the report's");
    const std::string b = frequencyText(s.vfoB);
    check(b.size() <= 10, "a frequency text longer than its field");
    checkField(12, 14, b, "VFO B is not what was decoded");
    if (s.vfoBMode) checkField(12, 26, modeName(*s.vfoBMode), "VFO B's mode is not as decoded");
  }

  void checkMemory(const std::string& report) {
    const RadioStatus& s = rig_.status.current();
    check(s.memoryFrequency == memory_, "the memory frequency not from a memory answer");
    check(s.memoryChannel == (report[26] - '0') * 10 + (report[27] - '0'),
          "the memory channel is not the report's");
    const std::string mem = frequencyText(s.memoryFrequency);
    check(mem.size() <= 10, "a frequency text longer than its field");
    checkField(13, 9, channelText(s.memoryChannel), "the memory channel is not what was decoded");
    checkField(13, 14, mem, "the memory frequency is not what was decoded");
    checkField(13, 26, modeName(s.memoryMode), "the memory mode is not what was decoded");
  }

  ExchangeRig& rig_;
  long noise_ = 0;
  Hertz vfoA_ = 0, vfoB_ = 0, memory_ = 0;
  bool vfoAShown_ = false, vfoBShown_ = false, memoryShown_ = false;  ///< a row drawn once
};

/// Schedules the input's pieces on the virtual timeline; returns when the last one comes.
Millis schedule(ExchangeRig& rig, const std::uint8_t* data, std::size_t size) {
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
  ExchangeRig rig;  // the port open, a device failure beeping: the start-up's rules
  // Without the start-up's exchanges: the pieces alone speak for the radio.
  rig.ui.setColour(rig.settings.colorA);
  rig.screen.setBackground(1);
  rig.screen.clear();
  rig.ui.drawFrame(cat::modelFacts(Model::kTs440).title);

  // Room after the last piece for six time-outs and the exit confirmation they bring.
  rig.waiter.stopAt = schedule(rig, data, size) + 7 * OperatorExchange::kTickPeriod;
  Driver driver(rig);
  try {
    driver.run();
  } catch (const Idle&) {
    // Waiting for more from the radio or the operator: the input is used up.
  } catch (const ProgramExit&) {
    // ESC at the exit confirmation that six time-outs bring.
  }
  driver.checkLink();
  checkScreen(rig.screen);
  return 0;
}
