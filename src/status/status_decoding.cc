/*
 * Folds decoded radio replies into a RadioStatus taken by value: the copy is overwritten with what
 * the reply carries and returned, so fields that the reply lacks keep their earlier values.
 */
#include "status/status_decoding.h"

namespace pelta {

RadioStatus withReport(RadioStatus s, const cat::StatusReport& r) {
  s.known = true;
  s.frequency = r.frequency;
  s.offset = r.offset;
  s.ritOn = r.ritOn;
  s.xitOn = r.xitOn;
  s.memoryChannel = r.memoryChannel;
  s.transmitting = r.transmitting;
  s.mode = r.mode;
  s.function = r.function;
  s.scanOn = r.scanOn;
  s.splitOn = r.splitOn;
  return withVfoMode(s, r);
}

RadioStatus withVfoMode(RadioStatus s, const cat::StatusReport& r) {
  // With kMemory or kOther neither test matches, and both VFO modes stay as earlier reports left
  // them.
  if (r.function == Function::kVfoA) s.vfoAMode = r.mode;
  if (r.function == Function::kVfoB) s.vfoBMode = r.mode;
  return s;
}

RadioStatus withMemory(RadioStatus s, const cat::MemoryReply& m) {
  s.memoryFrequency = m.frequency;
  s.memoryMode = m.mode;
  return s;
}

void decodeReport(std::string_view report, RadioStatus& status) {
  status = withReport(status, cat::decodeReport(report));
}

}  // namespace pelta
