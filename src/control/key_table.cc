#include "control/key_table.h"

#include <cctype>
#include <vector>

#include "cat/commands.h"

namespace pelta {

namespace {
using enum KeyTest;
using enum KeyAction;

/// Steps a PgUp or PgDn key sends in one go.
constexpr int kPageSteps = 10;

/// The table, made once: its CAT texts come from the builders.
const std::vector<KeyEntry>& keyTable() {
  static const std::vector<KeyEntry> kTable = [] {
    using namespace cat;
    const std::string report = statusQuery();  // the report that shows what a key changed
    return std::vector<KeyEntry>{
        {kEscape, 27, kConfirmExit},
        {kLetter, 'A', kSend, selectFunction(Function::kVfoA) + report, "IF"},
        {kLetter, 'B', kSend, selectFunction(Function::kVfoB) + report, "IF"},
        {kLetter, 'M', kSend, selectFunction(Function::kMemory) + report, "IF"},
        {kLetter, 'F', kFrequencyEntry},
        {kLetter, 'L', kMemoryList},
        {kControl, 1, kSend, setMode(Mode::kAm)},
        {kControl, 3, kSend, setMode(Mode::kCw)},
        {kControl, 6, kSend, setMode(Mode::kFm)},
        {kControl, 12, kSend, setMode(Mode::kLsb)},
        {kControl, 14, kSend, setMode(Mode::kCwn)},
        {kControl, 18, kSend, setMode(Mode::kFsk)},
        {kControl, 21, kSend, setMode(Mode::kUsb)},
        {kControl, 19, kScanToggle},
        {kLetter, 'Z', kSend, clearOffset() + report, "IF"},
        {kExtended, 75, kSend, offsetUp(), "", true},
        {kExtended, 77, kSend, offsetDown(), "", true},
        {kExtended, 72, kSend, stepUp(), "", true},
        {kExtended, 73, kSend, stepUp(kPageSteps), "", true},
        {kExtended, 80, kSend, stepDown(), "", true},
        {kExtended, 81, kSend, stepDown(kPageSteps), "", true},
        {kExtended, 31, kSplitToggle},
        {kExtended, 59, kShowHelp},
        {kExtended, 60, kTunerToggle},
        {kExtended, 61, kLock},
        {kExtended, 62, kUnlock},
        {kExtended, 63, kSend, rit(true) + report, "IF"},
        {kExtended, 64, kSend, rit(false) + report, "IF"},
        {kExtended, 65, kSend, xit(true) + report, "IF"},
        {kExtended, 66, kSend, xit(false) + report, "IF"},
        {kExtended, 67, kSend, receive() + report, "IF"},
        {kExtended, 68, kSend, transmit() + report, "IF"},
    };
  }();
  return kTable;
}

bool holds(const KeyEntry& e, std::string_view key) {
  if (key.empty()) return false;
  const auto first = static_cast<unsigned char>(key.front());
  switch (e.test) {
    case kEscape:
      return key.size() == 1 && first == 27;
    case kLetter:
      return key.size() == 1 && (first == e.code || first == std::tolower(e.code));
    case kControl:
      return first == e.code;
    case kExtended:
      return first == 0 && static_cast<unsigned char>(key.back()) == e.code;
  }
  return false;
}
}  // namespace

bool drawsOwnRows(KeyAction action) {
  return action == kConfirmExit || action == kFrequencyEntry || action == kShowHelp ||
         action == kMemoryList;
}

const KeyEntry* findKey(std::string_view key) {
  for (const KeyEntry& e : keyTable()) {
    if (holds(e, key)) return &e;
  }
  return nullptr;
}

}  // namespace pelta
