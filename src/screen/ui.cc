/*
 * Draws the fixed parts of the panel and its changing messages by moving the buffer's cursor and
 * writing whole runs of characters. Colour is state shared through the buffer: some routines set
 * their own, while others write in whatever is current, so the order of calls decides how they
 * look. The key legend and the pause legend share one row, and that row's change count tells
 * drawLegend() whether its text still stands there. showHelp() steps through its pages by
 * helpPage_.
 */
#include "screen/ui.h"

#include <cstdio>

#include "core/errors.h"
#include "core/text.h"
#include "screen/layout.h"

namespace pelta {

namespace {

// Code-page-437 box-drawing characters.
constexpr char kDblTopLeft = char(201), kDblHoriz = char(205), kDblTopRight = char(187);
constexpr char kDblVert = char(186), kDblBottomLeft = char(200), kDblBottomRight = char(188);
constexpr char kDblTeeRight = char(204), kDblTeeLeft = char(185);
constexpr char kTitleLeft = char(181), kTitleRight = char(198);
constexpr char kTopLeft = char(218), kHoriz = char(196), kTopRight = char(191);
constexpr char kVert = char(179), kBottomLeft = char(192), kBottomRight = char(217);

std::string run(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// 80 cells with the 21 of the title: 1 + 27 + 1 + 21 + 1 + 28 + 1. drawFrame() relies on the full
// width to reach the next row.
const std::string kTopBorder = kDblTopLeft + run(kDblHoriz, 27) + kTitleLeft +
                               "TALVO Kenwood Control" + kTitleRight + run(kDblHoriz, 28) +
                               kDblTopRight;
const std::string kSideBorder = kDblVert + run(' ', 78) + kDblVert;
const std::string kBottomBorder = kDblBottomLeft + run(kDblHoriz, 78) + kDblBottomRight;
const std::string kDivider = kDblTeeRight + run(kDblHoriz, 78) + kDblTeeLeft;
const std::string kBoxTop = kTopLeft + run(kHoriz, 38) + kTopRight;
const std::string kBoxSide = kVert + run(' ', 38) + kVert;
const std::string kBoxBottom = kBottomLeft + run(kHoriz, 38) + kBottomRight;
// Padded with 46 blanks, and the pause legend with 42, as "Continue" is four longer than "Quit":
// equal lengths let each cover the other wholly.
const std::string kLegend = " F1 = Help           ESC = Quit" + run(' ', 46);
const std::string kPauseLegend = " F1 = Help           ESC = Continue" + run(' ', 42);
const std::string kBlankRun = run(' ', 78);

// Rows are filled with blanks to one width, so that page 2 covers page 1 without the area being
// cleared between them.
constexpr const char* kHelpPages[2][7] = {
    {
        "                                HELP INFORMATION                           ",
        " 'A' = VFO A               Ctl 'A' = AM                Ctl 'N' = CWN       ",
        " 'B' = VFO B               Ctl 'C' = CW                                    ",
        " 'M' = MEMORY              Ctl 'F' = FM         Cursor keys and PG UP/PG DN",
        " 'F' = Freq Set            Ctl 'L' = LSB        adjust frequency & RIT     ",
        " 'Z' = RIT Zero            Ctl 'R' = RTTY                                  ",
        " 'L' = Memory list         Ctl 'U' = USB                                   ",
    },
    {
        "                                HELP INFORMATION                           ",
        " Alt 'S' = Split           F1 = Help                    F7  = XIT ON       ",
        " Ctl 'S' = Scan            F2 = ANT TUNER               F8  = XIT OFF      ",
        "                           F3 = Lock                    F9  = RECEIVE      ",
        "                           F4 = Unlock                  F10 = TRANSMIT     ",
        "                           F5 = RIT ON                                     ",
        "                           F6 = RIT OFF                                    ",
    },
};

}  // namespace

std::string_view Ui::helpLine(int page, int row) {
  // The page must be 1 or 2 and the row 17 to 23, with no check here: row 23 gives index 6, the
  // last line.
  return kHelpPages[page - 1][row - 17];
}

const std::string& Ui::boxEdge(bool top) {
  return top ? kBoxTop : kBoxBottom;
}

std::string Ui::boxRow(std::string_view inside) {
  return kVert + std::string(inside) + kVert;
}

void Ui::setColour(const Colour& colour) {
  // What std::round gives, without its call (a draw sets a colour for every item): the values
  // that round to 0 to 31 are those above -0.5 and below 31.5, and taking off the whole part
  // leaves the fraction exactly.
  const double value = colour.value;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // It must come before the cast, which is undefined for a value an int cannot hold.
  if (!(value > -0.5 && value < 31.5)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    throw FatalError(std::string(colour.key) + "=" + text + " is not a console colour (0 to 31)");
  }
  // The cast cuts towards zero: 7.5 gives 7 with 0.5 left, so 8; -0.4 gives 0 and stays there.
  int rounded = static_cast<int>(value);
  if (value - rounded >= 0.5) ++rounded;
  screen_.setForeground(rounded);
}

void Ui::drawFrame(std::string_view modelTitle) {
  screen_.moveTo(1, 1);
  setColour(settings_.colorE);
  screen_.write(kTopBorder);
  // Each 80-cell row wraps the cursor to the next one: the sides fill rows 2 to 23 and the bottom
  // border row 24.
  for (int i = 0; i < 22; ++i) screen_.write(kSideBorder);
  screen_.write(kBottomBorder);
  for (int row : layout::kDividerRows) {
    screen_.moveTo(row, 1);
    screen_.write(kDivider);
  }
  screen_.moveTo(layout::kModelTitle.row, layout::kModelTitle.col);
  screen_.write(modelTitle);
  screen_.moveTo(layout::kBoxTopRow, layout::kBoxCol);
  screen_.write(kBoxTop);
  for (int row = layout::kBoxTopRow + 1; row < layout::kBoxBottomRow; ++row) {
    screen_.moveTo(row, layout::kBoxCol);
    screen_.write(kBoxSide);
  }
  screen_.moveTo(layout::kBoxBottomRow, layout::kBoxCol);
  screen_.write(kBoxBottom);
  drawLegend();
}

void Ui::drawServerLine(std::string text) {
  // The background is not saved because nothing below changes it.
  const int row = screen_.row(), col = screen_.col(), fg = screen_.foreground();
  // Filling out a shorter text wipes what a longer one left.
  text.resize(layout::kServerLineWidth, ' ');
  setColour(settings_.colorB);
  screen_.moveTo(layout::kServerLine.row, layout::kServerLine.col);
  screen_.write(text);
  screen_.setForeground(fg);
  screen_.moveTo(row, col);
}

void Ui::drawModelTitle(std::string_view modelTitle) {
  setColour(settings_.colorE);
  screen_.moveTo(layout::kModelTitle.row, layout::kModelTitle.col);
  screen_.writeLine(modelTitle);
}

void Ui::drawCallSign(std::string_view call) {
  // The right border stands in column 80.
  constexpr std::size_t kWidth = 80 - layout::kCallSign.col;
  screen_.moveTo(layout::kCallSign.row, layout::kCallSign.col);
  screen_.writeLine(call.substr(0, kWidth));
}

void Ui::drawLegend() {
  const int fg = screen_.foreground(), bg = screen_.background();
  // An empty legendDrawn_ equals no value, so the first call writes. The colours are compared as
  // well because a change of the current colour alone leaves the row's count as it was.
  if (legendDrawn_ != LegendDrawn{screen_.rowChanges(layout::kLegendRow), fg, bg}) {
    screen_.moveTo(layout::kLegendRow, 1);
    screen_.write(kLegend);
    // Read again after the write, which may itself have raised the count.
    legendDrawn_ = LegendDrawn{screen_.rowChanges(layout::kLegendRow), fg, bg};
  }
  screen_.moveTo(1, 1);
}

void Ui::clearMessageLine() {
  screen_.moveTo(layout::kMessageLine.row, layout::kMessageLine.col);
  screen_.write(kBlankRun);
}

void Ui::showMessage(std::string_view text) {
  clearMessageLine();
  screen_.moveTo(layout::kMessageLine.row, layout::kMessageLine.col);
  screen_.write(text);
}

void Ui::drawPauseLegend() {
  setColour(settings_.colorD);
  screen_.moveTo(layout::kLegendRow, 1);
  screen_.write(kPauseLegend);
}

void Ui::endPause() {
  clearMessageLine();
  // Set first, since drawLegend() writes in the current colour.
  setColour(settings_.colorA);
  drawLegend();
}

void Ui::clearHelpArea() {
  for (int row = layout::kHelpFirstRow; row <= layout::kHelpLastRow; ++row) {
    screen_.moveTo(row, layout::kHelpCol);
    screen_.write(kBlankRun);
  }
  helpPage_ = 0;
}

void Ui::showHelp() {
  if (helpPage_ == 2) {
    clearHelpArea();
    return;
  }
  const int page = helpPage_ + 1;
  setColour(settings_.colorA);
  for (int row = layout::kHelpFirstRow; row <= layout::kHelpLastRow; ++row) {
    screen_.moveTo(row, layout::kHelpCol);
    screen_.write(helpLine(page, row));
  }
  helpPage_ = page;
}

}  // namespace pelta
