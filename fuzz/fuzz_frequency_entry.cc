// Typed keys through the direct frequency entry and the request it gives, on the fake platform.
//
// Input: the keys the operator types, in order: each byte is a one-character key, except that
// code 0 and the byte after it make one extended key (as the key decoder delivers them).
// The entry runs three times, once with each function the radio's report selects (VFO A, VFO B,
// memory), and the request it gives goes to the radio through the operator exchange.
//
// The keys are also read here by a model of the line input (Enter ends, ESC cancels, Backspace
// and DEL delete, printable characters are taken while the line fits before column 80, other
// keys do nothing) and of the VFO question (A or B in either case; any other answer means the
// selected VFO, and on a memory channel brings a beep and the question again).
//
// Checked: while the entry waits for more keys, nothing was sent and the message line shows the
// prompt with the line typed so far; ESC at either question gives no request and nothing is
// sent; otherwise exactly one command goes out, "F" + the VFO answered + normaliseDigits of the
// frequency line + ";IF;", waiting for the status report; the beeps are the unusable answers;
// afterwards the message line is blank and the cursor hidden. normaliseDigits of any text is 11
// digits, and, where the rule says how to read the text (a point after at most three digits:
// megahertz and fraction; no point: two megahertz digits first), those digits are its hertz.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/frequency_entry.h"
#include "support/panel_rig.h"
#include "support/reports.h"

namespace {

using namespace pelta;
using namespace pelta::testing;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_frequency_entry: %s\n", what);
    std::abort();
  }
}

bool elevenDigits(const std::string& s) {
  if (s.size() != 11) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// The hertz a typed frequency names by the rule, where the rule says: digits count, the first
/// point splits megahertz from their fraction, everything else is ignored.
std::optional<long long> namedHertz(std::string_view typed) {
  std::string whole, fraction;
  bool point = false;
  for (char c : typed) {
    if ((c == '.' || c == ',') && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      (point ? fraction : whole) += c;
    }
  }
  std::string mhz, fine;
  if (point) {
    if (whole.size() > 3) return std::nullopt;
    mhz = whole;
    fine = fraction;
  } else if (whole.size() <= 1) {
    mhz = whole;
  } else {
    mhz = whole.substr(0, 2);
    fine = whole.substr(2);
  }
  fine.resize(6, '0');  // hertz: six digits of the megahertz fraction
  return (mhz.empty() ? 0 : std::stoll(mhz)) * 1000000 + std::stoll(fine);
}

void checkDigits(std::string_view typed) {
  const std::string digits = Commands::normaliseDigits(typed);
  check(elevenDigits(digits), "normaliseDigits did not give 11 digits");
  if (auto hz = namedHertz(typed)) {
    check(std::stoll(digits) == *hz, "normaliseDigits does not give the hertz the text names");
  }
}

/// How a line of the model ended.
struct Line {
  enum End { kWaiting, kCancelled, kEntered } end = kWaiting;
  std::string text;
};

/// The line input, read from keys[pos...]: `room` characters fit.
Line readLine(const std::vector<std::string>& keys, std::size_t& pos, std::size_t room) {
  Line line;
  while (pos < keys.size()) {
    const std::string& key = keys[pos++];
    if (key.size() != 1) continue;
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (c == 13) {
      line.end = Line::kEntered;
      return line;
    }
    if (c == 27) {
      line.end = Line::kCancelled;
      return line;
    }
    if (c == 8 || c == 127) {
      if (!line.text.empty()) line.text.pop_back();
    } else if (c >= 32 && c < 127 && line.text.size() < room) {
      line.text += static_cast<char>(c);
    }
  }
  return line;
}

const std::string kFrequencyPrompt = "Frequency: ";
const std::string kVfoPrompt = "VFO (A or B): ";

/// Room for a line that starts after `prompt` at column 2: up to column 79.
std::size_t roomAfter(const std::string& prompt) {
  return 80 - (2 + prompt.size());
}

std::string messageLine(const std::string& text) {
  std::string line = text;
  line.resize(78, ' ');
  return line;
}

void enter(const std::vector<std::string>& keys, char function) {
  PanelRig rig;                // the port open, a device failure beeping
  rig.waiter.stopAt = 100000;  // the radio answers at once: nothing should wait that long
  rig.port.radio = [](const std::string& w) {
    return w.find("IF;") != std::string::npos ? Report{}.text() : std::string();
  };
  Report selected;
  selected.function = function;
  rig.status.takeReport(selected.text());
  for (const std::string& key : keys) rig.console.type(key);

  std::optional<RadioRequest> request;
  ModeStack modes;
  std::optional<std::string> notice;
  const cat::ModelFacts& model = cat::modelFacts(Model::kTs440);
  modes.open(std::make_unique<FrequencyEntry>(
      rig.settings, rig.ui, rig.status, model, [&](RadioRequest r) { request = std::move(r); },
      [&](std::string text) { notice = std::move(text); }));
  rig.console.collectInput();
  for (std::string key; !(key = rig.console.takeKey()).empty();) modes.key(key);
  const bool done = modes.empty();

  // What the model expects of the same keys.
  std::size_t pos = 0;
  const Line frequency = readLine(keys, pos, roomAfter(kFrequencyPrompt));
  std::optional<Line> waiting;
  std::string waitingPrompt;
  bool cancelled = false;
  char vfo = 0;
  int unusable = 0;
  bool refused = false;
  if (frequency.end == Line::kWaiting) {
    waiting = frequency;
    waitingPrompt = kFrequencyPrompt;
  } else if (frequency.end == Line::kCancelled) {
    cancelled = true;
  } else if (frequency.text.find_first_of("0123456789") == std::string::npos ||
             !model.tunable.holds(std::stoll(Commands::normaliseDigits(frequency.text)))) {
    refused = true;  // no frequency, or one the radio cannot take: nothing to send
  }
  while (!waiting && !cancelled && !refused && !vfo) {
    const Line answer = readLine(keys, pos, roomAfter(kVfoPrompt));
    if (answer.end == Line::kWaiting) {
      waiting = answer;
      waitingPrompt = kVfoPrompt;
    } else if (answer.end == Line::kCancelled) {
      cancelled = true;
    } else if (answer.text == "A" || answer.text == "a") {
      vfo = 'A';
    } else if (answer.text == "B" || answer.text == "b") {
      vfo = 'B';
    } else if (function == '0') {
      vfo = 'A';
    } else if (function == '1') {
      vfo = 'B';
    } else {
      ++unusable;
    }
  }

  check(rig.console.beeps == unusable, "the beeps are not the unusable VFO answers");
  if (waiting) {
    check(!done, "the entry ended before its line was complete");
    check(rig.port.writes.empty(), "something was sent before the entry was complete");
    check(rig.text(15, 2, 78) == messageLine(waitingPrompt + waiting->text),
          "the message line does not show the prompt and the line typed so far");
    check(rig.screen.cursorVisible(), "the cursor is hidden while a line is typed");
    return;
  }
  check(done, "the entry waits for keys after its last line ended");
  check(rig.text(15, 2, 78) == std::string(78, ' '),
        "the message line is not blank after the entry");
  check(!rig.screen.cursorVisible(), "the cursor is still shown after the entry");
  if (cancelled || refused) {
    check(!request, "ESC or a frequency the radio cannot take gave a request");
    check(rig.port.writes.empty(), "ESC or a refused frequency still sent something");
    // A frequency out of range or a line without one is said; an empty line is not.
    check(notice.has_value() == (refused && !frequency.text.empty()),
          "a notice without a refused line, or none with one");
    return;
  }
  check(request.has_value(), "a completed entry gave no request");
  const std::string command =
      std::string("F") + vfo + Commands::normaliseDigits(frequency.text) + ";IF;";
  check(request->query.command == command,
        "the command does not name the VFO answered with the digits of the typed line");
  check(request->query.answer == "IF", "the request does not wait for the status report");
  check(request->query.unit.empty(), "the frequency command counts as a step");

  bool answered = false;
  request->done = [&](const Reply& r) { answered = r.kind == Reply::Kind::kAnswer; };
  rig.link.start(request->query, std::move(request->done));
  rig.runStep([&] {
    for (;;) rig.pump.wait();
  });
  check(answered, "the radio's report did not end the exchange");
  check(rig.port.writes.size() == 1 && rig.port.writes[0] == command + "\r",
        "what went out is not the one command, with its carriage return");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkDigits(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      keys.push_back(std::string(1, '\0') + static_cast<char>(data[i + 1]));
      ++i;
    } else {
      keys.push_back(std::string(1, static_cast<char>(data[i])));
    }
  }
  for (char function : {'0', '1', '2'}) enter(keys, function);
  return 0;
}
