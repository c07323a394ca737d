/*
 * Compares the radio's channels with a file's and turns each difference into one or two half
 * writes. planRestore() looks up each wanted channel in the radio's list, restoreOf() picks the
 * writes, and holdsAsWanted() first settles whether there are any. Transmit halves are compared
 * through transmitHalfOf(), so an unread or empty one counts as the receive half.
 */
#include "memory/restore_plan.h"

#include "status/panel_text.h"

namespace pelta {
namespace {

cat::MemoryReply halfWrite(const MemoryChannel& channel, bool transmitHalf) {
  const MemoryHalf half = transmitHalf ? transmitHalfOf(channel) : channel.receive;
  return {channel.number, transmitHalf, half.frequency, half.mode, channel.lockout};
}

}  // namespace

MemoryHalf transmitHalfOf(const MemoryChannel& channel) {
  // A channel stored with its receive half alone holds an empty transmit half: it transmits
  // where it receives, as a file row without a split says.
  if (holdsTransmitHalf(channel.number) && channel.transmit && channel.transmit->frequency != 0)
    return *channel.transmit;
  return channel.receive;
}

bool holdsAsWanted(const MemoryChannel& radio, const MemoryChannel& wanted) {
  if (wanted.empty()) return radio.empty();
  if (radio.receive != wanted.receive || radio.lockout != wanted.lockout) return false;
  return !holdsTransmitHalf(wanted.number) || transmitHalfOf(radio) == transmitHalfOf(wanted);
}

ChannelRestore restoreOf(const MemoryChannel& radio, const MemoryChannel& wanted) {
  ChannelRestore change{wanted, {}};
  // Without this return, an empty channel 95 with 14295000 left in its transmit half would get a
  // transmit write, though it already matches an empty channel of the file.
  if (holdsAsWanted(radio, wanted)) return change;
  // A lockout change alone also rewrites the receive half, and on a split channel the transmit
  // half must then follow.
  const bool receiveDiffers = radio.receive != wanted.receive || radio.lockout != wanted.lockout;
  if (receiveDiffers) change.writes.push_back(halfWrite(wanted, false));
  if (holdsTransmitHalf(wanted.number)) {
    // After a receive write the transmit half is the receive half: only a split one follows.
    const MemoryHalf transmitNow = receiveDiffers ? wanted.receive : transmitHalfOf(radio);
    if (transmitNow != transmitHalfOf(wanted)) change.writes.push_back(halfWrite(wanted, true));
  }
  return change;
}

RestorePlan planRestore(std::span<const MemoryChannel> present,
                        std::span<const MemoryChannel> file) {
  RestorePlan plan;
  for (const MemoryChannel& wanted : file) {
    // The channel number is the index, so each number in the file must be below the size of
    // present.
    ChannelRestore change = restoreOf(present[static_cast<std::size_t>(wanted.number)], wanted);
    if (change.writes.empty()) {
      (wanted.empty() ? plan.keptEmpty : plan.unchanged).push_back(wanted.number);
    } else {
      plan.changes.push_back(std::move(change));
    }
  }
  return plan;
}

std::string channelList(const std::vector<int>& channels) {
  std::string out;
  for (std::size_t i = 0; i < channels.size();) {
    // i starts a run and j ends it: for {0, 1, 2, 5}, j stops at 2, which gives 00-02, and i moves
    // on to 3.
    std::size_t j = i;
    while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1) ++j;
    if (!out.empty()) out += ' ';
    out += channelText(channels[i]);
    if (j > i) out += "-" + channelText(channels[j]);
    i = j + 1;
  }
  return out;
}

}  // namespace pelta
