/*
 * Spends one of left_ only on a reply that ends in ";".
 */
#include "radiosim/lost_terminators.h"

namespace radiosim {

std::string LostTerminators::apply(std::string reply) {
  if (left_ > 0 && !reply.empty() && reply.back() == ';') {
    --left_;
    reply.pop_back();
  }
  return reply;
}

}  // namespace radiosim
