// Where everything stands on the 80x25 screen, named once. Rows and columns count from 1, as
// ScreenBuffer::moveTo() takes them.
#pragma once

namespace pelta::layout {

/// One place on the screen.
struct Cell {
  int row;
  int col;
};

// ---- the frame -----------------------------------------------------------------------------
inline constexpr Cell kCallSign{2, 38};    ///< the operator's call, from the parameter file
inline constexpr Cell kModelTitle{3, 27};  ///< "TS-440S TRANSCEIVER CONTROL"
inline constexpr int kDividerRows[] = {4, 14, 16};
inline constexpr int kBoxTopRow = 5, kBoxBottomRow = 9, kBoxCol = 20;  ///< the status box frame
inline constexpr Cell kLoadingTitle{7, 30};                            ///< "LOADING PARAMETERS"
inline constexpr Cell kCredits{17, 2};  ///< the loading screen's credits, one a row

// ---- the status box (rows 6 to 8) ----------------------------------------------------------
inline constexpr Cell kReceive{6, 27};
inline constexpr Cell kTransmit{6, 36};
inline constexpr Cell kClock{6, 46};      ///< time of day
inline constexpr Cell kFrequency{7, 27};  ///< the operating frequency
inline constexpr Cell kOffset{7, 38};     ///< the RIT/XIT offset
inline constexpr Cell kRit{7, 45};
inline constexpr Cell kXit{7, 50};
inline constexpr Cell kMode{8, 27};
inline constexpr Cell kSplit{8, 33};
inline constexpr Cell kScan{8, 40};
inline constexpr Cell kLock{8, 45};   ///< "LOCK" while the dial is locked
inline constexpr Cell kTuner{8, 50};  ///< "TUNER" while the tuner is on

// ---- the server line and the VFO and memory rows -------------------------------------------
inline constexpr Cell kServerLine{10, 3};
inline constexpr int kServerLineWidth = 60;
inline constexpr int kVfoARow = 11, kVfoBRow = 12, kMemoryRow = 13;
inline constexpr int kRowNameCol = 3;     ///< "VFO A", "VFO B", "MEMORY"
inline constexpr int kRowChannelCol = 9;  ///< the memory channel after "MEMORY"
inline constexpr int kRowFrequencyCol = 14;
inline constexpr int kRowModeCol = 26;
inline constexpr Cell kBandLabel{12, 40};  ///< the band plan's label of the operating frequency

// ---- messages, help and the legend ---------------------------------------------------------
inline constexpr Cell kMessageLine{15, 2};  ///< messages and one-line prompts
inline constexpr int kMessageWidth = 78;    ///< the message line's cells, between the borders
inline constexpr int kHelpFirstRow = 17, kHelpLastRow = 23, kHelpCol = 2;
inline constexpr Cell kExitBox{19, 20};  ///< the exit confirmation: three rows from here
inline constexpr int kLegendRow = 25;

// ---- the memory list -----------------------------------------------------------------------
/// The rows its channel lines use, top to bottom: the server line and the VFO and memory rows,
/// then the help area. Each line starts at the message line's column and is as wide.
inline constexpr int kListRows[] = {10, 11, 12, 13, 17, 18, 19, 20, 21, 22, 23};

}  // namespace pelta::layout
