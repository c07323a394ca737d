// The soak: pelta driven for many status passes against radiosim with front-panel changes and
// keys, checked for crashes, memory growth and a final screen that shows the radio exactly.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct SoakResult {
  long passes = 0;                    ///< status passes seen, counted by the "FA;" each one sends
  long rssAtFirst = -1;               ///< resident KiB once the first 1000 passes are done
  long rssAtEnd = -1;                 ///< resident KiB at the end of the churn
  double seconds = 0;                 ///< wall time of the churn
  std::vector<std::string> problems;  ///< empty when every check held
  /// A few lines for a person: the numbers and each problem.
  std::string report() const;
};

/// Runs pelta for at least `passes` status passes (radiosim unpaced, a front-panel change every
/// 10 ms, a key after every pass), then swaps in a quiet radio, selects VFO A then B, and
/// compares the whole screen with a fresh pelta's on the same radio. `verbose` prints progress.
SoakResult runSoak(long passes, bool verbose);

}  // namespace e2e
