// The PC scan codes a key text names after its code 0 ("\0" + scan code), as the key decoder
// makes them and the key tables read them: named once.
#pragma once

namespace pelta::scan {

inline constexpr int kAltS = 31;
inline constexpr int kF1 = 59;  ///< F1 to F10 are 59 to 68
inline constexpr int kF2 = kF1 + 1, kF3 = kF1 + 2, kF4 = kF1 + 3, kF5 = kF1 + 4, kF6 = kF1 + 5,
                     kF7 = kF1 + 6, kF8 = kF1 + 7, kF9 = kF1 + 8, kF10 = kF1 + 9;
inline constexpr int kF11 = 133, kF12 = 134;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPgUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPgDn = 81;
inline constexpr int kInsert = 82;
inline constexpr int kDelete = 83;

}  // namespace pelta::scan
