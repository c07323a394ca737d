/*
 * Sorts memory answers by channel and half, and reports what has been read so far. take() fills a
 * half and raises its flag, forget() clears both halves and their flags, and each then tells the
 * listener. The counts and lists are worked out from the flags on every call, so there is no total
 * to keep in step.
 */
#include "memory/memory_store.h"

namespace pelta {

MemoryStore::MemoryStore() {
  for (int n = 0; n < kMemoryChannelCount; ++n) channels_[n].number = n;
}

void MemoryStore::take(const cat::MemoryReply& reply) {
  if (reply.channel < 0 || reply.channel >= kMemoryChannelCount) return;
  if (reply.transmitHalf && !holdsTransmitHalf(reply.channel)) return;
  MemoryChannel& c = channels_[reply.channel];
  // Zero hertz means an empty half, so its mode becomes none whatever mode came with it, and two
  // empty halves compare equal.
  const MemoryHalf half{reply.frequency, reply.frequency == 0 ? Mode::kNone : reply.mode};
  if (reply.transmitHalf) {
    c.transmit = half;
    // Transmit flags exist for the split channels alone, so channel 95 uses slot 5.
    transmitKnown_[reply.channel - kFirstSplitChannel] = true;
  } else {
    c.receive = half;
    c.lockout = reply.frequency != 0 && reply.lockout;
    receiveKnown_[reply.channel] = true;
  }
  notify(reply.channel);
}

void MemoryStore::forget(int channel) {
  if (channel < 0 || channel >= kMemoryChannelCount) return;
  // The whole entry is replaced, so its number has to be given again.
  channels_[channel] =
      MemoryChannel{.number = channel, .receive = {}, .lockout = false, .transmit = {}};
  receiveKnown_[channel] = false;
  if (holdsTransmitHalf(channel)) transmitKnown_[channel - kFirstSplitChannel] = false;
  notify(channel);
}

void MemoryStore::forgetAll() {
  for (int n = 0; n < kMemoryChannelCount; ++n) forget(n);
}

bool MemoryStore::transmitKnown(int number) const {
  // The channel test must come first: it keeps a channel below 90 from giving a negative index.
  return holdsTransmitHalf(number) && transmitKnown_[number - kFirstSplitChannel];
}

bool MemoryStore::known(int number) const {
  return receiveKnown(number) && (!holdsTransmitHalf(number) || transmitKnown(number));
}

int MemoryStore::channelsKnown() const {
  int n = 0;
  for (int c = 0; c < kMemoryChannelCount; ++c) n += known(c) ? 1 : 0;
  return n;
}

int MemoryStore::halvesKnown() const {
  int n = 0;
  for (int c = 0; c < kMemoryChannelCount; ++c)
    n += (receiveKnown(c) ? 1 : 0) + (transmitKnown(c) ? 1 : 0);
  return n;
}

std::vector<MemoryChannel> MemoryStore::usedChannels() const {
  std::vector<MemoryChannel> out = knownChannels();
  std::erase_if(out, [](const MemoryChannel& c) { return c.empty(); });
  return out;
}

std::vector<MemoryChannel> MemoryStore::knownChannels() const {
  std::vector<MemoryChannel> out;
  for (int c = 0; c < kMemoryChannelCount; ++c)
    if (known(c)) out.push_back(channels_[c]);
  return out;
}

void MemoryStore::notify(int channel) const {
  if (changed_) changed_(channel);
}

}  // namespace pelta
