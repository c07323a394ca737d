/*
 * Turns status values into short panel texts by taking digits out with division and remainder.
 * Digits too fine to show are cut off, not rounded, and appendDigits() supplies the leading zeros.
 */
#include "status/panel_text.h"

#include "cat/models.h"

namespace pelta {

namespace {
/// `value` as its last `Width` digits, with leading zeros, appended; all zeros for a value
/// below 0.
template <int Width>
void appendDigits(std::string& out, long value) {
  static_assert(Width >= 1 && Width <= 3, "the panel's numbers have one to three digits");
  if (value < 0) value = 0;
  char digits[Width];
  // Filled from the right: 25 at width 3 gives '5', '2', '0', which reads 025.
  for (int i = Width; i-- > 0; value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, Width);
}
}  // namespace

std::string frequencyText(Hertz hz) {
  // For 144200000 this is 1, and the steps below give 44, 200 and 00.
  const long hundreds = static_cast<long>(hz / 100000000 % 10);
  std::string text;
  text.reserve(10);
  if (hundreds != 0) text += static_cast<char>('0' + hundreds);
  appendDigits<2>(text, static_cast<long>(hz / 1000000 % 100));
  text += '.';
  appendDigits<3>(text, static_cast<long>(hz / 1000 % 1000));
  text += '.';
  appendDigits<2>(text, static_cast<long>(hz / 10 % 100));
  return text;
}

std::string offsetText(Hertz offset) {
  const Hertz magnitude = offset < 0 ? -offset : offset;
  std::string text(1, offset < 0 ? '-' : '+');
  // For -1270 the sign is already written, and the magnitude 1270 gives 1 here and 27 after the
  // point.
  appendDigits<1>(text, static_cast<long>(magnitude / 1000 % 10));
  text += '.';
  appendDigits<2>(text, static_cast<long>(magnitude / 10 % 100));
  return text;
}

std::string modeName(Mode mode) {
  return cat::panelModeName(mode);
}

std::string channelText(int channel) {
  std::string text;
  appendDigits<2>(text, channel % 100);
  return text;
}

std::string clockText(TimeOfDay time) {
  std::string text;
  text.reserve(8);
  appendDigits<2>(text, time.hour % 100);
  text += ':';
  appendDigits<2>(text, time.minute % 100);
  text += ':';
  appendDigits<2>(text, time.second % 100);
  return text;
}

}  // namespace pelta
