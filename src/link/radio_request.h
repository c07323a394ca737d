// A request to the radio: what to send, what reply to wait for, and what to do once it is done.
#pragma once

#include <functional>
#include <string>

#include "cat/commands.h"
#include "link/link.h"

namespace pelta {

struct RadioRequest {
  std::string command{};  ///< one or more CAT commands, each ending in ";"
  std::string prefix{};   ///< the reply that ends the wait ("" none)
  /// Run once the exchange is done (may be empty): with the answer, the rejection, or, for a
  /// request that is not sent again, its time-out.
  std::function<void(const Reply&)> done{};
  /// Asked just before sending: false drops the request unsent (its asker gave up). Empty: sent.
  std::function<bool()> wanted{};
  /// Told when the radio rejects the command; when set, the asker answers for the rejection and
  /// the operator sees no notice of it.
  std::function<void()> rejected{};
  /// Where the notice of a rejection goes, with the command as the radio refused it, when it is
  /// not the local screen's (an attached screen's request). Unused when `rejected` is set.
  std::function<void(const std::string& command)> notice{};
  /// A run of steps of one kind (UP;, DN;, RU;, RD;) that may join the step before it in one write.
  bool step = false;
  /// Sent again once the operator has acknowledged its time-out report. A background query
  /// (the status pass) is not: its completion gets the time-out instead.
  bool resend = true;
  /// Set when it goes out again after a time-out: it then times out at the next tick.
  bool resent = false;
  /// Its time-out is its asker's alone (the liveness probe): no tick, no report, not sent again;
  /// its completion gets the time-out, `quietTimeout` after it went out.
  bool quiet = false;
  Millis quietTimeout = 0;
  /// The command brings a status report of its own (a memory write, with the reports on): a
  /// background job's next request waits a little for it, so that a change it shows is passed
  /// first.
  bool bringsReport = false;
};

/// `options` (its completion, whether it is sent again, ...) asking `query`: its command and
/// the reply that answers it.
inline RadioRequest requestFor(const cat::Query& query, RadioRequest options = {}) {
  options.command = query.command;
  options.prefix = std::string(query.answer);
  return options;
}

}  // namespace pelta
