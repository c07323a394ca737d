// A request to the radio: what to send, what reply to wait for, and what to do once it is done.
#pragma once

#include <functional>
#include <string>

#include "link/link.h"

namespace pelta {

struct RadioRequest {
  std::string command{};  ///< one or more CAT commands, each ending in ";"
  std::string prefix{};   ///< the reply that ends the wait ("" none)
  /// Run in the main flow once the exchange is done (may be empty).
  std::function<void(const Reply&)> done{};
  /// Asked just before sending: false drops the request unsent (its asker gave up). Empty: sent.
  std::function<bool()> wanted{};
  /// A run of steps of one kind (UP;, DN;, RU;, RD;) that may join the step before it in one write.
  bool step = false;
};

}  // namespace pelta
