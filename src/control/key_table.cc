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
    // A key with no answer of its own goes out plain; one that changes what the status report
    // shows waits for that report (thenStatus).
    auto plain = [](std::string command) { return sets(std::move(command)); };
    return std::vector<KeyEntry>{
        {kEscape, 27, kConfirmExit},
        {kLetter, 'A', kSend, thenStatus(selectFunction(Function::kVfoA))},
        {kLetter, 'B', kSend, thenStatus(selectFunction(Function::kVfoB))},
        {kLetter, 'M', kSend, thenStatus(selectFunction(Function::kMemory))},
        {kLetter, 'F', kFrequencyEntry},
        {kLetter, 'L', kMemoryList},
        {kControl, 1, kSend, plain(setMode(Mode::kAm))},
        {kControl, 3, kSend, plain(setMode(Mode::kCw))},
        {kControl, 6, kSend, plain(setMode(Mode::kFm))},
        {kControl, 12, kSend, plain(setMode(Mode::kLsb))},
        {kControl, 14, kSend, plain(setMode(Mode::kCwn))},
        {kControl, 18, kSend, plain(setMode(Mode::kFsk))},
        {kControl, 21, kSend, plain(setMode(Mode::kUsb))},
        {kControl, 19, kScanToggle},
        {kLetter, 'Z', kSend, thenStatus(clearOffset())},
        {kExtended, 75, kSend, plain(offsetUp()), true},
        {kExtended, 77, kSend, plain(offsetDown()), true},
        {kExtended, 72, kSend, plain(stepUp()), true},
        {kExtended, 73, kSend, plain(stepUp(kPageSteps)), true},
        {kExtended, 80, kSend, plain(stepDown()), true},
        {kExtended, 81, kSend, plain(stepDown(kPageSteps)), true},
        {kExtended, 31, kSplitToggle},
        {kExtended, 59, kShowHelp},
        {kExtended, 60, kTunerToggle},
        {kExtended, 61, kLock},
        {kExtended, 62, kUnlock},
        {kExtended, 63, kSend, thenStatus(rit(true))},
        {kExtended, 64, kSend, thenStatus(rit(false))},
        {kExtended, 65, kSend, thenStatus(xit(true))},
        {kExtended, 66, kSend, thenStatus(xit(false))},
        {kExtended, 67, kSend, thenStatus(receive())},
        {kExtended, 68, kSend, thenStatus(transmit()), false, true},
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
