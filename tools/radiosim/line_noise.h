// Line noise: damage to the bytes the simulated radio sends, as a poor cable or a noisy serial
// line does it.
//
// Pure: the caller owns the seeded generator, so a seed gives the same damage on every run and
// on every platform (only the generator's raw output is used, never a library distribution).
// Each byte is damaged with the given probability; a damaged byte is, with equal chance, sent
// with one of its eight bits flipped or lost altogether. Every byte is open to damage, ";"
// included, and a flip can turn another byte into ";".
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace radiosim {

/// The generator line noise draws from.
using NoiseGenerator = std::mt19937_64;

/// What damage() did, added up over calls.
struct NoiseCounts {
  std::size_t flipped = 0;
  std::size_t lost = 0;
};

/// `bytes` after the line: each byte damaged with `probability` (0 none, 1 every one). Calls on
/// one generator continue its stream: damaging "ab" then "cd" gives what "abcd" would.
std::string damage(std::string_view bytes, double probability, NoiseGenerator& generator,
                   NoiseCounts* counts = nullptr);

}  // namespace radiosim
