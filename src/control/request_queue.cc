/*
 * Keeps requests in arrival order, joining a new one only to the last waiting, when their
 * non-empty units match and neither has `done` set.
 */
#include "control/request_queue.h"

namespace pelta {

void RequestQueue::push(RadioRequest request) {
  const std::string_view unit = request.query.unit;
  if (!unit.empty() && !queue_.empty()) {
    RadioRequest& last = queue_.back();
    if (last.query.unit == unit && !last.done && !request.done) {
      cat::join(last.query, request.query);
      return;
    }
  }
  queue_.push_back(std::move(request));
}

RadioRequest RequestQueue::pop() {
  // The caller checks empty() first: front() needs an element.
  RadioRequest r = std::move(queue_.front());
  queue_.pop_front();
  return r;
}

}  // namespace pelta
