/*
 * Checks each reply for the shape of a status report, then edits it in place for every fault whose
 * counter is still above zero.
 */
#include "radiosim/report_faults.h"

namespace radiosim {
namespace {

constexpr std::size_t kReportLength = 38;
constexpr std::size_t kChannelIndex = 26;  // positions 27-28, counted from 1
constexpr std::size_t kHundredsIndex = 4;  // position 5: hundreds of megahertz

bool isStatusReport(const std::string& reply) {
  return reply.size() == kReportLength && reply.starts_with("IF") && reply.back() == ';';
}

}  // namespace

std::string ReportFaults::apply(std::string reply) {
  if (!isStatusReport(reply)) return reply;
  if (hundredsLeft_ > 0) {
    --hundredsLeft_;
    reply[kHundredsIndex] = '1';
  }
  if (lettersLeft_ > 0) {
    --lettersLeft_;
    reply.replace(kChannelIndex, 2, kChannelLetters);
  }
  // Cutting comes last: a string already cut to 21 characters would end before index 26, and the
  // replace above would throw.
  if (truncateLeft_ > 0) {
    --truncateLeft_;
    reply.resize(kTruncatedLength);
    reply += ';';
  }
  return reply;
}

}  // namespace radiosim
