// A whole program on the fake platform whose radio answers the three follow-up queries of a
// status pass, for the micro-benchmarks and the callgrind pass count. A pass is what the main
// loop does for one status report: the report arrives on the line, the loop finds it waiting,
// decodes it, asks for both VFOs and the memory channel, and draws the panel.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "support/reports.h"
#include "support/rig.h"

namespace pelta::bench {

class PassRig {
 public:
  PassRig() {
    // Each reply a virtual millisecond later, so the fake waiter sees time pass.
    rig_.port.latency = 1;
    rig_.port.radio = [this](const std::string& w) {
      // The fake keeps every write for tests; a long run must not measure that list growing.
      rig_.port.writes.clear();
      // Start-up: the identity, then automatic reports on, answered with the first report.
      if (w == "ID;\r") return std::string("ID004;");
      if (w == "AI1;\r") return nextReport();
      if (w == "FA;\r") return fa_;
      if (w == "FB;\r") return fb_;
      if (w.rfind("MR", 0) == 0) {
        // The last query of a pass: the next report comes with its answer, as after an Up key.
        return more_() ? mr_ + nextReport() : mr_;
      }
      return std::string();
    };
  }

  /// The program started, then status passes one after another in its main loop, for as long as
  /// `more()` says (it is asked before each pass). Each report's frequency is ten hertz above the
  /// last one's. The main loop comes to rest after the last pass (the fake waiter ends the run by
  /// throwing, once for the whole run).
  void run(std::function<bool()> more) {
    more_ = std::move(more);
    if (!more_()) return;
    // The start-up's report is the first pass's.
    rig_.runStep([this] { rig_.program.run(); });
  }

  long passes() const { return reports_; }
  testing::Rig& rig() { return rig_; }

 private:
  std::string nextReport() {
    testing::Report r;
    const long hz = 14025000 + 10L * (reports_++ % 1000);
    r.hz = "000" + std::to_string(hz);
    return r.text();
  }

  testing::Rig rig_;
  std::function<bool()> more_;
  long reports_ = 0;
  std::string fa_ = testing::vfoReply('A', "00014025000");
  std::string fb_ = testing::vfoReply('B', "00007040000");
  std::string mr_ = testing::memoryReply("05", "00021300000", '1');
};

}  // namespace pelta::bench
