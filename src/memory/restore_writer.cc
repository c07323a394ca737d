#include "memory/restore_writer.h"

#include <algorithm>

#include "cat/commands.h"
#include "memory/memory_reader.h"

namespace pelta {

RestoreWriter::RestoreWriter(std::vector<ChannelRestore> changes, MemoryStore& store)
    : changes_(std::move(changes)), store_(store) {
  beginChannel();
}

const MemoryChannel& RestoreWriter::wanted(int channel) const {
  const auto it = std::find_if(changes_.begin(), changes_.end(),
                               [channel](const auto& c) { return c.wanted.number == channel; });
  return it->wanted;
}

void RestoreWriter::beginChannel() {
  attempt_ = 0;
  channelBegun_ = false;
  if (stopAfter_ && channel_ < changes_.size()) {
    cut_ = true;
    channel_ = changes_.size();
  }
  if (channel_ < changes_.size()) queueSteps(changes_[channel_]);
}

void RestoreWriter::stopAfterChannel() {
  stopAfter_ = true;
  if (channelBegun_ || channel_ >= changes_.size()) return;
  steps_.clear();  // nothing of this channel went out yet: it is not begun
  beginChannel();
}

void RestoreWriter::queueSteps(const ChannelRestore& restore) {
  for (const cat::MemoryReply& w : restore.writes) steps_.push_back({w, w.transmitHalf});
  // What the radio holds afterwards is read, never assumed.
  steps_.push_back({std::nullopt, false});
  if (holdsTransmitHalf(restore.wanted.number)) steps_.push_back({std::nullopt, true});
}

std::optional<RadioRequest> RestoreWriter::next() {
  if (inFlight_ || steps_.empty() || stopped_) return std::nullopt;
  const Step step = steps_.front();
  steps_.pop_front();
  inFlight_ = true;
  channelBegun_ = true;
  const int channel = changes_[channel_].wanted.number;
  auto done = [this, step](const Reply& r) { stepDone(step, r); };
  if (step.write) {
    return RadioRequest{.query = cat::sets(cat::memoryWrite(*step.write)),
                        .done = std::move(done),
                        .rejected = [] {},  // the read-back that follows shows what it kept
                        .resend = false};
  }
  if (!step.transmit) store_.forget(channel);
  return RadioRequest{.query = cat::askMemory(channel, step.transmit),
                      .done = std::move(done),
                      .rejected = [] {},
                      .resend = false};
}

void RestoreWriter::stepDone(const Step& step, const Reply& reply) {
  inFlight_ = false;
  const int channel = changes_[channel_].wanted.number;
  if (step.write) {
    if (written_.empty() || written_.back() != channel) written_.push_back(channel);
    return;
  }
  switch (reply.kind) {
    case Reply::Kind::kAnswer:
      if (const std::optional<cat::MemoryReply> got = cat::readMemory(reply.text)) {
        if (!got->names(channel, step.transmit)) {
          // Another channel's answer: noise, asked again a few times; then the half stays
          // unknown, and the channel does not read back as wanted.
          if (++otherAnswers_ <= kOtherAnswerRetries) {
            steps_.push_front(step);
            return;
          }
          otherAnswers_ = 0;
          break;
        }
        otherAnswers_ = 0;
        store_.take(*got);
      }
      break;
    case Reply::Kind::kRejected:
      break;  // the half stays unknown: the channel does not read back as wanted
    case Reply::Kind::kTimeout:
      steps_.clear();
      stopped_ = true;
      return;
  }
  const bool lastRead = steps_.empty();
  if (lastRead) check();
}

void RestoreWriter::check() {
  const ChannelRestore& change = changes_[channel_];
  const int channel = change.wanted.number;
  const bool holds = store_.known(channel) && holdsAsWanted(store_.channel(channel), change.wanted);
  if (!holds && attempt_ < kRewrites) {
    ++attempt_;
    ChannelRestore again = restoreOf(store_.channel(channel), change.wanted);
    if (again.writes.empty()) again = change;  // a half that would not read: write it all
    queueSteps(again);
    return;
  }
  if (holds) {
    verified_.push_back(channel);
  } else {
    failed_.push_back(store_.channel(channel));
  }
  ++channel_;
  beginChannel();
  if (progress_) progress_();
}

}  // namespace pelta
