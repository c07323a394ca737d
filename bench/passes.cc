// Runs N status passes (decoding plus drawing into the screen model) on the fake platform, for
// counting instructions under callgrind: bench/run runs it for two values of N and divides the
// difference, so the start-up of the process drops out.
#include <cstdio>
#include <cstdlib>

#include "pass_rig.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  pelta::bench::PassRig rig;
  for (int i = 0; i < n; ++i) rig.pass(i);
  std::printf("%d passes, last frequency %s\n", n, rig.rig().st.status.freqText.c_str());
  return 0;
}
