// A whole program on the fake platform whose radio answers the three follow-up queries of a
// status pass, for the micro-benchmarks and the callgrind pass count.
#pragma once

#include <string>

#include "support/reports.h"
#include "support/rig.h"

namespace pelta::bench {

class PassRig {
 public:
  PassRig() {
    rig_.program.link.openPort();
    // Each reply a virtual millisecond later, so the fake waiter sees time pass.
    rig_.port.latency = 1;
    rig_.port.radio = [this](const std::string& w) {
      if (w == "FA;\r") return fa_;
      if (w == "FB;\r") return fb_;
      if (w.rfind("MR", 0) == 0) return mr_;
      return std::string();
    };
  }

  /// One status pass for a report whose frequency moves by `step` tens of hertz, as after Up.
  void pass(int step) {
    testing::Report r;
    const long hz = 14025000 + 10L * (step % 1000);
    r.hz = "000" + std::to_string(hz);
    rig_.st.info = r.text();
    rig_.program.status.statusPass();
    // The fake keeps every write for tests; a long run must not measure that list growing.
    rig_.port.writes.clear();
  }

  testing::Rig& rig() { return rig_; }

 private:
  testing::Rig rig_;
  std::string fa_ = testing::vfoReply('A', "00014025000");
  std::string fb_ = testing::vfoReply('B', "00007040000");
  std::string mr_ = testing::memoryReply("05", "00021300000", '1');
};

}  // namespace pelta::bench
