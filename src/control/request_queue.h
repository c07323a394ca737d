// The one queue of requests to the radio: the operator's keys and other programs' requests, in
// the order they came. The main flow serves it; no event handler starts an exchange.
#pragma once

#include <deque>

#include "link/radio_request.h"

namespace pelta {

class RequestQueue {
 public:
  /// Adds a request at the end. A step joins a waiting step of the same kind before it, so a
  /// run of steps goes out in one write and none is lost.
  void push(RadioRequest request);
  /// Puts a request before all others (one sent again after its time-out report).
  void pushFront(RadioRequest request) { queue_.push_front(std::move(request)); }
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  /// The oldest request, taken out of the queue.
  RadioRequest pop();

 private:
  std::deque<RadioRequest> queue_;
};

}  // namespace pelta
