#include "memory/model_range.h"

#include <array>

#include "memory/megahertz.h"

namespace pelta {
namespace {

struct ModelRow {
  std::string_view model;
  ModelRange range;
};

// The HF models receive 0.1-30 MHz (general coverage; they transmit only on the amateur bands,
// but a memory holds a receive frequency). The VHF and UHF models cover their band.
constexpr ModelRange kHf{"radio", 100'000, 30'000'000};
constexpr std::array<ModelRow, 5> kModels{{
    {"440", {"TS-440S", kHf.low, kHf.high}},
    {"140", {"TS-140S", kHf.low, kHf.high}},
    {"940", {"TS-940S", kHf.low, kHf.high}},
    {"711", {"TS-711", 144'000'000, 148'000'000}},
    {"811", {"TS-811", 430'000'000, 440'000'000}},
}};

std::string trimmedMhz(Hertz hz) {
  std::string text = formatMhz(hz);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

ModelRange modelRange(std::string_view model) {
  for (const ModelRow& row : kModels) {
    if (row.model == model) return row.range;
  }
  return kHf;
}

std::string rangeText(const ModelRange& range) {
  return trimmedMhz(range.low) + "-" + trimmedMhz(range.high) + " MHz";
}

}  // namespace pelta
