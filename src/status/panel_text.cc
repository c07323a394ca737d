#include "status/panel_text.h"

#include "cat/models.h"

namespace pelta {

namespace {
/// `value` as its last `width` digits (at most 3), with leading zeros, appended; all zeros for
/// a value below 0.
void appendDigits(std::string& out, long value, int width) {
  if (value < 0) value = 0;
  char digits[3];
  for (int i = width; i-- > 0; value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<std::size_t>(width));
}
}  // namespace

std::string frequencyText(Hertz hz) {
  const long hundreds = static_cast<long>(hz / 100000000 % 10);
  std::string text;
  text.reserve(10);
  if (hundreds != 0) text += static_cast<char>('0' + hundreds);
  appendDigits(text, static_cast<long>(hz / 1000000 % 100), 2);
  text += '.';
  appendDigits(text, static_cast<long>(hz / 1000 % 1000), 3);
  text += '.';
  appendDigits(text, static_cast<long>(hz / 10 % 100), 2);
  return text;
}

std::string offsetText(Hertz offset) {
  const Hertz magnitude = offset < 0 ? -offset : offset;
  std::string text(1, offset < 0 ? '-' : '+');
  appendDigits(text, static_cast<long>(magnitude / 1000 % 10), 1);
  text += '.';
  appendDigits(text, static_cast<long>(magnitude / 10 % 100), 2);
  return text;
}

std::string modeName(Mode mode) {
  return cat::panelModeName(mode);
}

std::string channelText(int channel) {
  std::string text;
  appendDigits(text, channel % 100, 2);
  return text;
}

std::string clockText(TimeOfDay time) {
  std::string text;
  text.reserve(8);
  appendDigits(text, time.hour % 100, 2);
  text += ':';
  appendDigits(text, time.minute % 100, 2);
  text += ':';
  appendDigits(text, time.second % 100, 2);
  return text;
}

}  // namespace pelta
