// Faults in the radio's status reports, for tests of a controller's decoding: reports cut short,
// and letters where the memory channel's digits belong.
//
// Pure: it sees each reply the radio sends, one at a time, and passes on every reply that is not
// a status report ("IF" and 38 characters, automatic or the answer to "IF;") untouched. The two
// faults count down separately, each over the next status reports from the start; a report both
// apply to gets its letters and is then cut short.
#pragma once

#include <cstddef>
#include <string>

namespace radiosim {

class ReportFaults {
 public:
  /// Characters a cut-short report keeps before its ";".
  static constexpr std::size_t kTruncatedLength = 20;
  /// What stands in positions 27-28 (the memory channel) of a report with letters.
  static constexpr const char* kChannelLetters = "AB";

  /// The next `truncate` reports are sent as their first 20 characters and ";"; the next
  /// `letters` reports carry "AB" in positions 27-28.
  ReportFaults(long truncate, long letters) : truncateLeft_(truncate), lettersLeft_(letters) {}

  /// One reply as the radio makes it (ending in ";"); returns it as it goes on the line.
  std::string apply(std::string reply);

 private:
  long truncateLeft_;
  long lettersLeft_;
};

}  // namespace radiosim
