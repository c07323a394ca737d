// Faults in the radio's status reports, for tests of a controller's decoding: reports cut short,
// and letters where the memory channel's digits belong.
//
// Pure: it sees each reply the radio sends, one at a time, and passes on every reply that is not
// a status report ("IF" and 38 characters, automatic or the answer to "IF;") untouched. The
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
  /// `letters` reports carry "AB" in positions 27-28; the next `hundreds` reports carry a 1 in
  /// position 5, the frequency's hundreds of megahertz (14.016 MHz reads as 114.016 MHz): a
  /// well-formed report of a frequency an HF radio cannot have.
  ReportFaults(long truncate, long letters, long hundreds = 0)
      : truncateLeft_(truncate), lettersLeft_(letters), hundredsLeft_(hundreds) {}

  /// One reply as the radio makes it (ending in ";"); returns it as it goes on the line.
  std::string apply(std::string reply);

 private:
  long truncateLeft_;
  long lettersLeft_;
  long hundredsLeft_;
};

}  // namespace radiosim
