#include "status/status_decoding.h"

namespace pelta {

namespace {
int digitAt(std::string_view reply, std::size_t pos) {
  return reply[pos - 1] - '0';
}
bool flagAt(std::string_view reply, std::size_t pos) {
  return reply[pos - 1] == '1';
}
long numberAt(std::string_view reply, std::size_t pos, std::size_t len) {
  long n = 0;
  for (std::size_t i = 0; i < len; ++i) n = n * 10 + digitAt(reply, pos + i);
  return n;
}
Mode modeOf(int digit) {
  return digit >= 1 && digit <= 7 ? static_cast<Mode>(digit) : Mode::kNone;
}
}  // namespace

Hertz frequencyAt(std::string_view reply, std::size_t pos) {
  Hertz hz = 0;
  for (std::size_t i = 0; i < 11; ++i) hz = hz * 10 + digitAt(reply, pos + i);
  return hz;
}

void decodeReport(std::string_view report, RadioStatus& s) {
  s.known = true;
  s.frequency = frequencyAt(report, 3);
  const Hertz offset = numberAt(report, 20, 4);
  s.offset = report[18] == '-' ? -offset : offset;
  s.ritOn = flagAt(report, 24);
  s.xitOn = flagAt(report, 25);
  s.memoryChannel = static_cast<int>(numberAt(report, 27, 2));
  s.transmitting = flagAt(report, 29);
  s.mode = modeOf(digitAt(report, 30));
  const int function = digitAt(report, 31);
  s.function = function <= 2 ? static_cast<Function>(function) : Function::kOther;
  s.scanOn = flagAt(report, 32);
  s.splitOn = flagAt(report, 33);
  if (s.function == Function::kVfoA) s.vfoAMode = s.mode;
  if (s.function == Function::kVfoB) s.vfoBMode = s.mode;
}

void noteVfoMode(std::string_view report, RadioStatus& s) {
  const Mode mode = modeOf(digitAt(report, 30));
  const int function = digitAt(report, 31);
  if (function == 0) s.vfoAMode = mode;
  if (function == 1) s.vfoBMode = mode;
}

void decodeMemoryReply(std::string_view reply, RadioStatus& s) {
  s.memoryFrequency = frequencyAt(reply, 7);
  s.memoryMode = modeOf(digitAt(reply, 18));
}

std::string memoryQuery(int channel) {
  const char tens = static_cast<char>('0' + channel / 10 % 10);
  const char ones = static_cast<char>('0' + channel % 10);
  return std::string("MR00") + tens + ones + ";";
}

}  // namespace pelta
