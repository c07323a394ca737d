/*
 * Maps a frequency in whole kilohertz to a fixed-width band label by searching a table from the
 * top. The first matching row wins, so the order of overlapping rows decides the result: 3700 lies
 * in both the 3675 to 3725 novice row and the 3525 to 3750 general row, and gets the novice label.
 * The labels are views of string literals, so callers may keep them.
 */
#include "status/band_plan.h"

namespace pelta {

namespace {
// Tested top to bottom; the 80 m novice row lies inside the general row and so comes first.
constexpr BandRow kBandPlan[] = {
    {29620, 29799, "10 Mtr FM Sub Band"}, {29580, 29620, "10 Mtr Weak Sig   "},
    {29520, 29580, "10 Mtr FM Inputs  "}, {29500, 29520, "10 Mtr GENERAL USB"},
    {29300, 29500, "10 Mtr SATELLITE  "}, {28500, 29300, "10 Mtr GENERAL USB"},
    {28300, 28500, "10 Mtr NOVICE  USB"}, {28100, 28300, "10 Mtr NOVICE  CW "},
    {28000, 28100, "10 Mtr GENERAL CW "}, {27405, 28000, "Medical/Scientific"},
    {26965, 27405, "CB  AM            "}, {24930, 24990, "12 Mtr GENERAL USB"},
    {24890, 24930, "12 Mtr GENERAL CW "}, {21300, 21450, "15 Mtr GENERAL USB"},
    {21225, 21300, "15 Mtr ADV.    USB"}, {21200, 21225, "15 Mtr EXTRA   USB"},
    {21100, 21200, "15 Mtr NOVICE  CW "}, {21025, 21100, "15 Mtr GENERAL CW "},
    {21000, 21025, "15 Mtr EXTRA   CW "}, {18110, 18168, "17 Mtr GENERAL USB"},
    {18100, 18110, "17 Mtr GENERAL FSK"}, {18068, 18100, "17 Mtr GENERAL CW "},
    {14225, 14350, "20 Mtr GENERAL USB"}, {14175, 14225, "20 Mtr ADV.    USB"},
    {14150, 14175, "20 Mtr EXTRA   USB"}, {14025, 14150, "20 Mtr GENERAL CW "},
    {14000, 14025, "20 Mtr EXTRA   CW "}, {10100, 10150, "30 Mtr GENERAL CW "},
    {7255, 7300, "40 Mtr GENERAL LSB"},   {7150, 7225, "40 Mtr ADV.    LSB"},
    {7100, 7150, "40 Mtr NOVICE  CW "},   {7025, 7100, "40 Mtr GENERAL CW "},
    {7000, 7025, "40 Mtr EXTRA   CW "},   {3850, 4000, "75 Mtr GENERAL LSB"},
    {3775, 3850, "75 Mtr ADV.    LSB"},   {3750, 3775, "75 Mtr EXTRA   LSB"},
    {3675, 3725, "80 Mtr NOVICE  CW "},   {3525, 3750, "80 Mtr GENERAL CW "},
    {3500, 3525, "80 Mtr EXTRA   CW "},   {1800, 2000, "160 Mtr GENERAL   "},
    {550, 1650, "AM BROADCAST      "},
};
// As wide as the labels, so that drawing it erases the label shown before.
constexpr std::string_view kNoBand = "                  ";
}  // namespace

std::span<const BandRow> bandPlan() {
  return kBandPlan;
}

std::string_view bandLabelFor(long kHz) {
  for (const BandRow& row : kBandPlan) {
    // The upper bound is exclusive, so adjoining rows share no frequency: 7025 is general, not
    // extra. Frequencies in a gap, such as 7230, match no row.
    if (row.fromKHz <= kHz && kHz < row.belowKHz) return row.label;
  }
  return kNoBand;
}

}  // namespace pelta
