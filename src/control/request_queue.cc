#include "control/request_queue.h"

namespace pelta {

namespace {
/// One step command ("UP;") of a step request, which repeats it.
std::string_view unitOf(const RadioRequest& r) {
  const auto semicolon = r.command.find(';');
  return std::string_view(r.command).substr(0, semicolon + 1);
}
}  // namespace

void RequestQueue::push(RadioRequest request) {
  if (request.step && !queue_.empty()) {
    RadioRequest& last = queue_.back();
    if (last.step && !last.done && !request.done && unitOf(last) == unitOf(request)) {
      last.command += request.command;
      return;
    }
  }
  queue_.push_back(std::move(request));
}

RadioRequest RequestQueue::pop() {
  RadioRequest r = std::move(queue_.front());
  queue_.pop_front();
  return r;
}

}  // namespace pelta
