/*
 * Turns a pressed key into what it does: findKey looks the key up in a fixed table and returns its
 * entry, which holds an action and, for the kSend keys, the CAT query itself. The toggles, the
 * locks and the entries that open something carry just the action, so whoever acts on them must
 * supply the rest. drawsOwnRows sorts the actions by whether they draw rows themselves.
 */
#include "control/key_table.h"

#include <vector>

#include "cat/commands.h"
#include "screen/scan_codes.h"

namespace pelta {

namespace {
using enum KeyTest;
using enum KeyAction;

/// Steps a PgUp or PgDn key sends in one go.
constexpr int kPageSteps = 10;

/// The table, made once: its CAT texts come from the builders.
const std::vector<KeyEntry>& keyTable() {
  // Built at the first call and not changed after, so the entry pointers findKey hands out stay
  // valid until the program's static objects are destroyed.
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
        {kExtended, scan::kLeft, kSend, plain(offsetUp()), true},
        {kExtended, scan::kRight, kSend, plain(offsetDown()), true},
        {kExtended, scan::kUp, kSend, plain(stepUp()), true},
        {kExtended, scan::kPgUp, kSend, plain(stepUp(kPageSteps)), true},
        {kExtended, scan::kDown, kSend, plain(stepDown()), true},
        {kExtended, scan::kPgDn, kSend, plain(stepDown(kPageSteps)), true},
        {kExtended, scan::kAltS, kSplitToggle},
        {kExtended, scan::kF1, kShowHelp},
        {kExtended, scan::kF2, kTunerToggle},
        {kExtended, scan::kF3, kLock},
        {kExtended, scan::kF4, kUnlock},
        {kExtended, scan::kF5, kSend, thenStatus(rit(true))},
        {kExtended, scan::kF6, kSend, thenStatus(rit(false))},
        {kExtended, scan::kF7, kSend, thenStatus(xit(true))},
        {kExtended, scan::kF8, kSend, thenStatus(xit(false))},
        {kExtended, scan::kF9, kSend, thenStatus(receive())},
        {kExtended, scan::kF10, kSend, thenStatus(transmit()), false, true},
    };
  }();
  return kTable;
}

}  // namespace

// A new action that draws its own rows must be named here, as an action not listed gives false.
bool drawsOwnRows(KeyAction action) {
  return action == kConfirmExit || action == kFrequencyEntry || action == kShowHelp ||
         action == kMemoryList;
}

// Null when no entry matches, so the caller must check before using the entry.
const KeyEntry* findKey(std::string_view key) {
  for (const KeyEntry& e : keyTable()) {
    // The first match wins, so an entry placed after one that matches the same key is not reached.
    if (keyMatches(e.test, e.code, key)) return &e;
  }
  return nullptr;
}

}  // namespace pelta
