// The key table: every key of the program outside its prompts, tested in order.
#pragma once

#include <string>
#include <string_view>

#include "cat/commands.h"
#include "screen/key_match.h"

namespace pelta {

enum class KeyAction {
  kSend,  ///< write `cmd` through the exchange, waiting for `expect`
  kConfirmExit,
  kFrequencyEntry,
  kScanToggle,
  kSplitToggle,
  kShowHelp,
  kTunerToggle,
  kLock,
  kUnlock,
  kMemoryList,
};

/// True for an action that opens a mode or draws rows of its own (the help page): such a key
/// waits for the requests typed before it.
bool drawsOwnRows(KeyAction action);

struct KeyEntry {
  KeyTest test;
  int code;  ///< letter (upper case), control code or scan code
  KeyAction action;
  /// CAT text, made by cat/commands.h, with the reply that ends the wait (empty: none).
  cat::Query send = {};
  bool step = false;       ///< a frequency or RIT step: steps of one kind may go out in one write
  bool transmits = false;  ///< it keys the transmitter
};

/// The first entry whose test holds for `key`, or nullptr.
const KeyEntry* findKey(std::string_view key);

}  // namespace pelta
