// Runs N status passes (reply collection, decoding and drawing into the screen model) on the fake
// platform, for counting instructions under callgrind: bench/run runs it for two values of N and
// divides the difference, so the start-up of the process drops out.
#include <cstdio>
#include <cstdlib>

#include "pass_rig.h"
#include "status/panel_text.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  pelta::bench::PassRig rig;
  int left = n;
  rig.run([&] { return left-- > 0; });
  const pelta::Hertz hz = rig.rig().program.owner().current().frequency;
  std::printf("%ld passes, last frequency %s\n", rig.passes(), pelta::frequencyText(hz).c_str());
  return 0;
}
