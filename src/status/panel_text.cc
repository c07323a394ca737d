#include "status/panel_text.h"

#include "cat/models.h"

namespace pelta {

namespace {
/// `value` as `width` digits, with leading zeros, appended.
void appendDigits(std::string& out, long value, int width) {
  const std::size_t end = out.size() + static_cast<std::size_t>(width);
  out.resize(end, '0');
  for (std::size_t i = end; i > end - static_cast<std::size_t>(width) && value > 0; value /= 10) {
    out[--i] = static_cast<char>('0' + value % 10);
  }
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
