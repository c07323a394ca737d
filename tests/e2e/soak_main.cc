// pelta_soak [PASSES]: the long soak; prints the result and exits 0 when every check held.
#include <cstdio>
#include <cstdlib>

#include "soak.h"

int main(int argc, char** argv) {
  const long passes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 50000;
  if (passes <= 0) {
    std::fprintf(stderr, "usage: pelta_soak [PASSES]\n");
    return 2;
  }
  const e2e::SoakResult r = e2e::runSoak(passes, true);
  std::printf("%s", r.report().c_str());
  return r.problems.empty() && r.passes >= passes ? 0 : 1;
}
