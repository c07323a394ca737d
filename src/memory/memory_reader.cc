#include "memory/memory_reader.h"

#include <algorithm>

#include "cat/commands.h"

namespace pelta {

namespace {
void takeAnswer(MemoryStore& store, const Reply& reply) {
  if (reply.kind != Reply::Kind::kAnswer) return;
  if (const std::optional<cat::MemoryReply> got = cat::readMemory(reply.text)) store.take(*got);
}
}  // namespace

void MemoryReader::queue(Half h) {
  if (std::find(pending_.begin(), pending_.end(), h) == pending_.end()) pending_.push_back(h);
}

void MemoryReader::start() {
  stopped_ = false;
  for (int c = 0; c < kMemoryChannelCount; ++c) {
    if (!store_.receiveKnown(c)) queue({c, false});
    if (holdsTransmitHalf(c) && !store_.transmitKnown(c)) queue({c, true});
  }
}

void MemoryReader::readAgain() {
  pending_.clear();
  store_.forgetAll();
  start();
}

void MemoryReader::readBack(int channel) {
  if (channel < 0 || channel >= kMemoryChannelCount) return;
  stopped_ = false;
  store_.forget(channel);
  std::erase_if(pending_, [channel](const Half& h) { return h.channel == channel; });
  if (holdsTransmitHalf(channel)) pending_.push_front({channel, true});
  pending_.push_front({channel, false});
}

std::optional<RadioRequest> MemoryReader::next() {
  if (inFlight_ || pending_.empty()) return std::nullopt;
  const Half h = pending_.front();
  pending_.pop_front();
  inFlight_ = true;
  return requestFor(cat::askMemory(h.channel, h.transmit),
                    {.done = [this, h](const Reply& r) { finish(h, r); }, .resend = false});
}

void MemoryReader::finish(Half asked, const Reply& reply) {
  inFlight_ = false;
  switch (reply.kind) {
    case Reply::Kind::kAnswer:
      if (const std::optional<cat::MemoryReply> got = cat::readMemory(reply.text)) {
        if (!got->names(asked.channel, asked.transmit)) {
          // Another half's answer (a late one, or noise that still parsed): asked again, a few
          // times; a radio that keeps answering so leaves the half unread.
          if (++otherAnswers_ <= kOtherAnswerRetries) pending_.push_front(asked);
          break;
        }
        store_.take(*got);
      }
      break;
    case Reply::Kind::kRejected:
      break;  // the half stays unread; the read goes on
    case Reply::Kind::kTimeout:
      // A silent radio: the read stops rather than time out 110 times.
      pending_.clear();
      stopped_ = true;
      break;
  }
  if (pending_.empty() || pending_.front().channel != asked.channel ||
      pending_.front().transmit != asked.transmit) {
    otherAnswers_ = 0;  // the next query is another half's
  }
  if (progress_) progress_();
}

void feedStore(MemoryStore& store, RadioRequest& request) {
  if (!cat::asksMemory(request.query)) return;
  request.done = [&store, done = std::move(request.done)](const Reply& reply) {
    takeAnswer(store, reply);
    if (done) done(reply);
  };
}

}  // namespace pelta
