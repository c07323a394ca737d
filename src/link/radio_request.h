// A request to the radio: what to send, what reply to wait for, and what to do once it is done.
#pragma once

#include <functional>
#include <string>

#include "cat/commands.h"
#include "link/link.h"

namespace pelta {

struct RadioRequest {
  /// One or more CAT commands, what ends the wait for them, the reports they bring and what
  /// they may change.
  cat::Query query{};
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
  /// Where the time-out report of a request that is sent again goes, with its text, when it is
  /// not the local screen's (an attached screen's request): its asker shows it and, once it is
  /// acknowledged, gives the request back to be sent again, or drops it. Empty: the local screen.
  std::function<void(const std::string& report, RadioRequest again)> timedOut{};
  /// Sent again once the operator has acknowledged its time-out report. A background query
  /// (the status pass) is not: its completion gets the time-out instead.
  bool resend = true;
  /// Set when it goes out again after a time-out: it then times out at the next tick.
  bool resent = false;
  /// Its time-out is its asker's alone (the liveness probe): no tick, no report, not sent again;
  /// its completion gets the time-out, `ownTimeout` after it went out.
  bool hasOwnTimeout = false;
  Millis ownTimeout = 0;
};

/// `options` (its completion, whether it is sent again, ...) asking `query`.
inline RadioRequest requestFor(cat::Query query, RadioRequest options = {}) {
  options.query = std::move(query);
  return options;
}

}  // namespace pelta
