#include "control/key_table.h"

#include <cctype>

namespace pelta {

namespace {
using enum KeyTest;
using enum KeyAction;

constexpr KeyEntry kKeyTable[] = {
    {kEscape, 27, kConfirmExit},
    {kLetter, 'A', kSend, "FN0;IF;", "IF"},
    {kLetter, 'B', kSend, "FN1;IF;", "IF"},
    {kLetter, 'M', kSend, "FN2;IF;", "IF"},
    {kLetter, 'F', kFrequencyEntry},
    {kControl, 1, kSend, "MD5;"},
    {kControl, 3, kSend, "MD3;"},
    {kControl, 6, kSend, "MD4;"},
    {kControl, 12, kSend, "MD1;"},
    {kControl, 14, kSend, "MD7;"},
    {kControl, 18, kSend, "MD6;"},
    {kControl, 21, kSend, "MD2;"},
    {kControl, 19, kScanToggle},
    {kLetter, 'Z', kSend, "RC;IF;", "IF"},
    {kExtended, 75, kSend, "RU;", "", true},
    {kExtended, 77, kSend, "RD;", "", true},
    {kExtended, 72, kSend, "UP;", "", true},
    {kExtended, 73, kSend, "UP;UP;UP;UP;UP;UP;UP;UP;UP;UP;", "", true},
    {kExtended, 80, kSend, "DN;", "", true},
    {kExtended, 81, kSend, "DN;DN;DN;DN;DN;DN;DN;DN;DN;DN;", "", true},
    {kExtended, 31, kSplitToggle},
    {kExtended, 59, kShowHelp},
    {kExtended, 60, kTunerToggle},
    {kExtended, 61, kLock},
    {kExtended, 62, kUnlock},
    {kExtended, 63, kSend, "RT1;IF;", "IF"},
    {kExtended, 64, kSend, "RT0;IF;", "IF"},
    {kExtended, 65, kSend, "XT1;IF;", "IF"},
    {kExtended, 66, kSend, "XT0;IF;", "IF"},
    {kExtended, 67, kSend, "RX;IF;", "IF"},
    {kExtended, 68, kSend, "TX;IF;", "IF"},
};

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

const KeyEntry* findKey(std::string_view key) {
  for (const KeyEntry& e : kKeyTable) {
    if (holds(e, key)) return &e;
  }
  return nullptr;
}

}  // namespace pelta
