#include "status/status.h"

#include "cat/commands.h"
#include "status/band_plan.h"
#include "status/panel_text.h"
#include "status/status_decoding.h"

namespace pelta {

namespace {
enum FreqSlot : std::size_t { kOperating, kVfoA, kVfoB, kMemory };
}  // namespace

void Status::takeReport(std::string_view report) {
  status_ = withReport(status_, cat::decodeReport(report));
  lookupBand();
}

void Status::noteReport(std::string_view report) {
  status_ = withVfoMode(status_, cat::decodeReport(report));
}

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

std::string Status::memoryQuery() const {
  return cat::memoryRead(status_.memoryChannel);
}

bool Status::selectedRowAgrees() const {
  if (status_.function == Function::kVfoA) return status_.vfoA == status_.frequency;
  if (status_.function == Function::kVfoB) return status_.vfoB == status_.frequency;
  return true;
}

std::string Status::bandLabel() const {
  return std::string(bandLabelFor(kilohertz(status_.frequency)));
}

void Status::lookupBand() {
  ui_.setColour(settings_.colorB);
  ui_.screen().moveTo(12, 40);
  ui_.screen().write(bandLabel());
}

void Status::drawFrequency(int row, int col, const std::string& text, std::size_t slot) {
  ScreenBuffer& scr = ui_.screen();
  scr.moveTo(row, col);
  scr.write(text);
  // A ten-character frequency replaced by a shorter one leaves no stale digit behind.
  if (drawnWidth_[slot] == 10 && text.size() < 10) {
    scr.moveTo(row, col + 9);
    scr.write(" ");
  }
  drawnWidth_[slot] = text.size();
}

void Status::item(int row, int col, const Colour& colour, std::string_view text) {
  ui_.setColour(colour);
  ui_.screen().moveTo(row, col);
  ui_.screen().write(text);
}

const Colour& Status::inForce(bool on) const {
  return on ? settings_.colorA : settings_.colorC;
}

const Colour& Status::rowColour(Function f) const {
  return status_.function == f ? settings_.colorA : settings_.colorB;
}

void Status::drawBox() {
  const RadioStatus& s = status_;
  const Settings& cfg = settings_;
  item(6, 27, inForce(!s.transmitting), "RECEIVE");
  item(6, 36, inForce(s.transmitting), "TRANSMIT");
  ui_.setColour(cfg.colorA);
  drawFrequency(7, 27, frequencyText(s.frequency), kOperating);
  item(7, 38, inForce(s.ritOn || s.xitOn), offsetText(s.offset));
  item(7, 45, inForce(s.ritOn), "RIT");
  if (s.xitOn) {
    item(7, 50, cfg.colorA, "XIT");
  } else {
    item(7, 50, cfg.colorC, "   ");
  }
  item(8, 27, cfg.colorA, modeName(s.mode));
  item(8, 33, inForce(s.splitOn), "SPLIT");
  item(8, 40, inForce(s.scanOn), "SCAN");
}

namespace {
std::string modeOrNothing(const std::optional<Mode>& m) {
  return m ? modeName(*m) : "";
}
}  // namespace

void Status::drawVfoARow() {
  item(11, 3, rowColour(Function::kVfoA), "VFO A");
  drawFrequency(11, 14, frequencyText(status_.vfoA), kVfoA);
  item(11, 26, rowColour(Function::kVfoA), modeOrNothing(status_.vfoAMode));
}

void Status::drawVfoBRow() {
  item(12, 3, rowColour(Function::kVfoB), "VFO B");
  drawFrequency(12, 14, frequencyText(status_.vfoB), kVfoB);
  item(12, 26, rowColour(Function::kVfoB), modeOrNothing(status_.vfoBMode));
}

void Status::drawMemoryRow() {
  item(13, 3, rowColour(Function::kMemory), "MEMORY");
  item(13, 9, rowColour(Function::kMemory), channelText(status_.memoryChannel));
  drawFrequency(13, 14, frequencyText(status_.memoryFrequency), kMemory);
  item(13, 26, rowColour(Function::kMemory), modeName(status_.memoryMode));
}

void Status::drawStatusBox() {
  drawBox();
  // The selected VFO's frequency is the operating frequency: its row need not wait for FA/FB.
  // Every row is drawn, so that the highlight moves with the selection at once.
  // A row whose reply has never come (the first pass) waits for it.
  if (status_.function == Function::kVfoA) {
    status_.vfoA = status_.frequency;
    vfoAKnown_ = true;
  }
  if (status_.function == Function::kVfoB) {
    status_.vfoB = status_.frequency;
    vfoBKnown_ = true;
  }
  if (vfoAKnown_) drawVfoARow();
  if (vfoBKnown_) drawVfoBRow();
  if (memoryKnown_) drawMemoryRow();
  item(6, 46, settings_.colorI, clock_.timeOfDay());
}

void Status::drawPanel() {
  drawBox();
  drawVfoARow();
  drawVfoBRow();
  drawMemoryRow();
  item(6, 46, settings_.colorI, clock_.timeOfDay());
}

}  // namespace pelta
