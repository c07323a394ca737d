// What the owner's door keeps of each face that came in by the local socket: an attached screen
// or an attached memory job.
#pragma once

#include <functional>
#include <string>

#include "memory/memory_list.h"
#include "screen/message_line.h"

namespace pelta {

class AttachedFace {
 public:
  virtual ~AttachedFace() = default;
  /// The face's number for the owner.
  virtual int id() const = 0;
  /// True once the face is to go: it ended, vanished, or was dropped.
  virtual bool gone() const = 0;
  /// A screen (the owner's leave question counts them).
  virtual bool isScreen() const { return false; }
  /// True while the face has keyed the transmitter and not sent it back to receive since.
  virtual bool keyedTransmitter() const { return false; }
  /// The keys the face sent, taken.
  virtual void takeKeys() {}
  /// The owner's values shown anew (a screen's cells sent).
  virtual void refresh() {}
  /// The radio's word on the owner's message line (the port lost, the radio not answering, the
  /// transmit limit's countdown and end), for the face's own ("" when it is over).
  virtual void radioWord(MessageWriter, const std::string&) {}
  /// The memory job's progress or stage changed.
  virtual void jobChanged() {}
  /// The face's memory list, when it has one up, is told what changed in the store or the read.
  virtual void memoryChanged(const std::function<void(MemoryList&)>&) {}
  /// The owner ends: the face is told `line` and closed.
  virtual void end(const std::string& line) = 0;
};

}  // namespace pelta
