/*
 * Keeps the state the radio last reported and paints it on the panel, rewriting a part when its
 * values or its row have changed. Replies are decoded into status_, and a report also refreshes
 * band_ and draws the label. Drawing goes through drawPart(), which compares a snapshot of the
 * values and the row's change count with those kept from the last draw, then runs a lambda that
 * writes the items. Colours carry over from one item to the next, so the order of the draws
 * matters.
 */
#include "status/status.h"

#include "cat/commands.h"
#include "screen/layout.h"
#include "status/band_plan.h"
#include "status/panel_text.h"
#include "status/status_decoding.h"

namespace pelta {

namespace {
// Indexes into drawnWidth_, which has four cells: another slot needs a larger array.
enum FreqSlot : std::size_t { kOperating, kVfoA, kVfoB, kMemory };
/// The widest frequency text (from 100 MHz on).
constexpr std::size_t kWidestFrequency = 10;

// An unknown mode gives an empty text, so its cells on the row are left as they are.
std::string modeOrNothing(const std::optional<Mode>& m) {
  return m ? modeName(*m) : "";
}
}  // namespace

Status::Status(const Settings& settings, Ui& ui, Clock& clock)
    : settings_(settings), ui_(ui), clock_(clock) {
  // Gives band_ a label for frequency 0 (18 blanks), so it can be drawn or copied before a report
  // comes.
  lookupBand();
}

// The reference is to decoded_, so its contents change when a different report is decoded.
const cat::StatusReport& Status::decoded(std::string_view report) {
  if (report != decodedText_) {
    decoded_ = cat::decodeReport(report);
    decodedText_.assign(report);
  }
  return decoded_;
}

const cat::StatusReport& Status::takeReport(std::string_view report) {
  const cat::StatusReport& said = decoded(report);
  status_ = withReport(status_, said);
  // The selected VFO's frequency is the operating frequency: its row need not wait for FA/FB.
  if (status_.function == Function::kVfoA) {
    status_.vfoA = status_.frequency;
    // Lets drawStatusBox() show this row before an FA reply has come.
    vfoAKnown_ = true;
  }
  if (status_.function == Function::kVfoB) {
    status_.vfoB = status_.frequency;
    vfoBKnown_ = true;
  }
  // Must follow withReport(), whose frequency it reads, and precede the draw, which reads band_.
  lookupBand();
  drawBandLabel();
  return said;
}

// Leaves the frequency and band_ alone. If takeReport() then gets the same text, it reuses the
// decoded result.
void Status::noteReport(std::string_view report) {
  status_ = withVfoMode(status_, decoded(report));
}

// Replaces the frequency takeReport() may have copied here; selectedRowAgrees() tells whether the
// two differ.
void Status::takeVfoA(std::string_view reply) {
  status_.vfoA = cat::decodeFrequency(reply);
  vfoAKnown_ = true;
}

void Status::takeVfoB(std::string_view reply) {
  status_.vfoB = cat::decodeFrequency(reply);
  vfoBKnown_ = true;
}

void Status::takeMemory(std::string_view reply) {
  status_ = withMemory(status_, cat::decodeMemory(reply));
  memoryKnown_ = true;
}

const cat::Query& Status::memoryQuery() {
  // On the first call queriedChannel_ is empty, which differs from any channel number, so the
  // query is made even for channel 0.
  if (queriedChannel_ != status_.memoryChannel) {
    memoryQuery_ = cat::askMemory(status_.memoryChannel);
    queriedChannel_ = status_.memoryChannel;
  }
  return memoryQuery_;
}

bool Status::selectedRowAgrees() const {
  if (status_.function == Function::kVfoA) return status_.vfoA == status_.frequency;
  if (status_.function == Function::kVfoB) return status_.vfoB == status_.frequency;
  // With memory or another function selected there is no VFO row to compare.
  return true;
}

void Status::lookupBand() {
  // 14025000 Hz is looked up as 14025 kHz, giving "20 Mtr GENERAL CW ". band_ is a view, so the
  // label's text must outlive it.
  band_ = bandLabelFor(kilohertz(status_.frequency));
}

// ---- drawing: reads the model, never changes it ---------------------------------------------

void Status::item(bool writes, int row, int col, const Colour& colour, std::string_view text) {
  ui_.setColour(colour);
  if (!writes) return;
  ui_.screen().moveTo(row, col);
  ui_.screen().write(text);
}

void Status::drawFrequency(bool writes, int row, int col, std::string_view text, std::size_t slot) {
  if (!writes) {
    // What the row shows meanwhile is not known: the next draw blanks the whole field.
    drawnWidth_[slot] = kWidestFrequency;
    return;
  }
  ScreenBuffer& scr = ui_.screen();
  scr.moveTo(row, col);
  scr.write(text);
  // A ten-character frequency replaced by a shorter one leaves no stale digit behind.
  if (drawnWidth_[slot] == kWidestFrequency && text.size() < kWidestFrequency) {
    // Blanks the tenth cell: "144.200.00" at column 27 followed by "14.025.00" leaves a digit in
    // column 36. Shorter differences are not handled, as texts are taken to be nine or ten
    // characters.
    scr.moveTo(row, col + static_cast<int>(kWidestFrequency) - 1);
    scr.write(" ");
  }
  drawnWidth_[slot] = text.size();
}

const Colour& Status::inForce(bool on) const {
  return on ? settings_.colorA : settings_.colorC;
}

const Colour& Status::rowColour(Function f) const {
  return status_.function == f ? settings_.colorA : settings_.colorB;
}

// `endColour` must be the colour `draw` sets last, or a skipped draw would leave another colour
// current than a full one. Everything `draw` writes must be on `row`, as that is the one row
// checked.
template <class View, class Draw>
void Status::drawPart(Drawn<View>& drawn, const View& view, int row, const Colour& endColour,
                      Draw draw) {
  const ScreenBuffer& scr = ui_.screen();
  const bool writes = drawable(row);
  // Another part writing on the same row can also raise the count and cause a redraw, as the clock
  // can for RECEIVE and TRANSMIT on row 6.
  if (writes && drawn.view && *drawn.view == view && drawn.changes == scr.rowChanges(row)) {
    ui_.setColour(endColour);
    return;
  }
  draw(writes);
  // Without this, values that return to those drawn before the row was taken could pass for still
  // shown.
  drawn.view.reset();
  if (!writes) return;
  drawn.view = view;
  // Read after the draw, so that the part's own writes do not count as a change by something else.
  drawn.changes = scr.rowChanges(row);
}

// drawnWidth_ is kept, so the next draw still blanks the last cell of a ten-character frequency.
void Status::forgetDrawn() {
  drawnTransmit_.view.reset();
  drawnFrequency_.view.reset();
  drawnMode_.view.reset();
  drawnVfoA_.view.reset();
  drawnVfoB_.view.reset();
  drawnMemory_.view.reset();
  drawnBand_.view.reset();
  drawnClock_.view.reset();
}

void Status::drawBandLabel() {
  using layout::kBandLabel;
  drawPart(drawnBand_, band_, kBandLabel.row, settings_.colorB, [this](bool writes) {
    item(writes, kBandLabel.row, kBandLabel.col, settings_.colorB, band_);
  });
}

void Status::drawClock() {
  using layout::kClock;
  // Read once, so that the time compared and the time written are the same second.
  const TimeOfDay time = clock_.timeOfDay();
  drawPart(drawnClock_, time, kClock.row, settings_.colorI, [&](bool writes) {
    item(writes, kClock.row, kClock.col, settings_.colorI, clockText(time));
  });
}

void Status::drawBox() {
  // Row by row, so that a new frequency leaves the other two rows as they are.
  using namespace layout;
  const RadioStatus& s = status_;
  const Settings& cfg = settings_;
  drawPart(drawnTransmit_, s.transmitting, kReceive.row, inForce(s.transmitting), [&](bool writes) {
    item(writes, kReceive.row, kReceive.col, inForce(!s.transmitting), "RECEIVE");
    item(writes, kTransmit.row, kTransmit.col, inForce(s.transmitting), "TRANSMIT");
  });
  const FrequencyView frequency{
      .frequency = s.frequency, .offset = s.offset, .ritOn = s.ritOn, .xitOn = s.xitOn};
  drawPart(drawnFrequency_, frequency, kFrequency.row, inForce(s.xitOn), [&](bool writes) {
    // drawFrequency() sets no colour of its own.
    ui_.setColour(cfg.colorA);
    drawFrequency(writes, kFrequency.row, kFrequency.col, frequencyText(s.frequency), kOperating);
    // One offset serves both RIT and XIT, so either one lights it.
    item(writes, kOffset.row, kOffset.col, inForce(s.ritOn || s.xitOn), offsetText(s.offset));
    item(writes, kRit.row, kRit.col, inForce(s.ritOn), "RIT");
    // Blanks hide XIT when it is off, while RIT stays visible in colorC.
    item(writes, kXit.row, kXit.col, inForce(s.xitOn), s.xitOn ? "XIT" : "   ");
  });
  const ModeView mode{.mode = s.mode, .splitOn = s.splitOn, .scanOn = s.scanOn};
  drawPart(drawnMode_, mode, kMode.row, inForce(s.scanOn), [&](bool writes) {
    item(writes, kMode.row, kMode.col, cfg.colorA, modeName(s.mode));
    item(writes, kSplit.row, kSplit.col, inForce(s.splitOn), "SPLIT");
    item(writes, kScan.row, kScan.col, inForce(s.scanOn), "SCAN");
  });
}

void Status::drawRow(Drawn<RowView>& drawn, int row, std::string_view name, Function f, int channel,
                     Hertz hz, std::size_t slot, std::optional<Mode> mode) {
  using namespace layout;
  // `selected` is part of the view, so a change of selection redraws both the row left and the row
  // entered, even at unchanged frequencies.
  const RowView view{.selected = status_.function == f, .hz = hz, .mode = mode, .channel = channel};
  const Colour& colour = rowColour(f);
  drawPart(drawn, view, row, colour, [&](bool writes) {
    item(writes, row, kRowNameCol, colour, name);
    if (channel >= 0) item(writes, row, kRowChannelCol, colour, channelText(channel));
    // Written in the colour the items before it have set.
    drawFrequency(writes, row, kRowFrequencyCol, frequencyText(hz), slot);
    item(writes, row, kRowModeCol, colour, modeOrNothing(mode));
  });
}

void Status::drawVfoARow() {
  drawRow(drawnVfoA_, layout::kVfoARow, "VFO A", Function::kVfoA, -1, status_.vfoA, kVfoA,
          status_.vfoAMode);
}

void Status::drawVfoBRow() {
  drawRow(drawnVfoB_, layout::kVfoBRow, "VFO B", Function::kVfoB, -1, status_.vfoB, kVfoB,
          status_.vfoBMode);
}

void Status::drawMemoryRow() {
  drawRow(drawnMemory_, layout::kMemoryRow, "MEMORY", Function::kMemory, status_.memoryChannel,
          status_.memoryFrequency, kMemory, status_.memoryMode);
}

void Status::drawStatusBox() {
  if (!status_.known) return;
  drawBox();
  // Every row is drawn, so that the highlight moves with the selection at once. A row whose
  // reply has never come (the first pass) waits for it.
  if (vfoAKnown_) drawVfoARow();
  if (vfoBKnown_) drawVfoBRow();
  if (memoryKnown_) drawMemoryRow();
  // Drawn last, so colorI is the colour left current.
  drawClock();
}

void Status::drawPanel() {
  if (!status_.known) return;
  // Otherwise drawPart() would skip the parts it believes are still on the screen.
  forgetDrawn();
  drawBox();
  // The rows are drawn here even if their replies have not come; a frequency still at 0 shows as
  // "00.000.00".
  drawVfoARow();
  drawVfoBRow();
  drawMemoryRow();
  drawBandLabel();
  drawClock();
}

// The drawn views, widths and row filter are not copied: they describe this object's own screen,
// so its next draw still finds what differs there.
void Status::follow(const Status& owner) {
  status_ = owner.status_;
  band_ = owner.band_;
  vfoAKnown_ = owner.vfoAKnown_;
  vfoBKnown_ = owner.vfoBKnown_;
  memoryKnown_ = owner.memoryKnown_;
}

}  // namespace pelta
