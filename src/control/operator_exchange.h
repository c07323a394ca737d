// What the operator sees of the exchange with the radio: the time-out report and re-send, the
// exit offer at every sixth tick, and the notice of a command the radio rejected.
#pragma once

#include <functional>
#include <string>

#include "core/settings.h"
#include "link/link.h"
#include "screen/ui.h"

namespace pelta {

class OperatorExchange : public Exchanger {
 public:
  /// Ticks of the exchange timer after which the exit is offered.
  static constexpr int kTicksBeforeExitOffer = 6;

  OperatorExchange(const Settings& settings, Ui& ui, Link& link)
      : settings_(settings), ui_(ui), link_(link) {}

  /// The exit confirmation, offered at every sixth tick of an exchange.
  void setConfirmExit(std::function<void()> f) { confirmExit_ = std::move(f); }

  /// Asked first for each rejected command: true when someone else answers for it.
  void setRejectionClaim(std::function<bool(const std::string&)> f) { claim_ = std::move(f); }

  /// Sends `command` and returns its reply; after each time-out the report waits for the
  /// operator and the command goes out again. A rejection is shown and returned.
  Reply ask(std::string_view command, std::string_view prefix) override;
  /// Served at every tick of the exchange timer.
  void onTick();
  /// Shows, once each, the commands the radio rejected ("Bad command: ..."); true when it showed
  /// one (and so waited for the operator).
  bool showRejections();

 private:
  void commErrorReport();

  const Settings& settings_;
  Ui& ui_;
  Link& link_;
  std::function<void()> confirmExit_;
  std::function<bool(const std::string&)> claim_;
  std::string command_;  ///< the command of the exchange in flight
  int ticks_ = 0;
};

}  // namespace pelta
