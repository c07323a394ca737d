#include "radiosim/line_noise.h"

namespace radiosim {
namespace {

/// A draw in [0, 1) from the generator's top 53 bits, the same on every platform.
double uniform(NoiseGenerator& generator) {
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

}  // namespace

std::string damage(std::string_view bytes, double probability, NoiseGenerator& generator,
                   NoiseCounts* counts) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // One draw decides whether the byte is hit, a second one how: its low three bits pick the
    // bit to flip, the next bit chooses between flip and loss.
    if (probability <= 0 || uniform(generator) >= probability) {
      out += c;
      continue;
    }
    const std::uint64_t how = generator();
    if (how & 8) {
      if (counts) ++counts->lost;
      continue;
    }
    out += static_cast<char>(static_cast<unsigned char>(c) ^ (1u << (how & 7)));
    if (counts) ++counts->flipped;
  }
  return out;
}

}  // namespace radiosim
