// A fault in every kind of reply: the ";" that ends it is lost, for a controller's test of a reply
// that runs into the next one (or into silence).
//
// Pure: it sees each reply the radio sends, one at a time (answers, "?;" and status reports
// alike), and drops the final ";" of the next N of them; after that every reply passes untouched.
#pragma once

#include <string>

namespace radiosim {

class LostTerminators {
 public:
  /// The next `count` replies lose their ";".
  explicit LostTerminators(long count) : left_(count) {}

  /// One reply as the radio makes it; returns it as it goes on the line.
  std::string apply(std::string reply);

 private:
  long left_;
};

}  // namespace radiosim
