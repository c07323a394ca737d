#include "status/status.h"

#include "core/text.h"
#include "status/band_plan.h"

namespace pelta {

namespace {
enum FreqSlot : std::size_t { kOperating, kVfoA, kVfoB, kMemory };

bool hasHundredsDigit(std::string_view reply, std::size_t pos) {
  const std::string d = mid(reply, pos + 2, 1);
  return d.size() == 1 && d[0] >= '1' && d[0] <= '9';
}
}  // namespace

std::string Status::modeName(std::string_view digit) {
  static constexpr const char* kNames[] = {"LSB", "USB", "CW ", "FM ", "AM ", "FSK", "CWN"};
  if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '7') return kNames[digit[0] - '1'];
  return "???";
}

std::string Status::frequencyText(std::string_view reply, std::size_t pos) {
  // Below 100 MHz the panel shows two megahertz digits; from 100 MHz on (the 2 m and 70 cm
  // models) the hundreds digit leads, so 144.200 MHz does not read as 44.200.
  std::string text = hasHundredsDigit(reply, pos) ? mid(reply, pos + 2, 1) : std::string();
  text += mid(reply, pos + 3, 2) + "." + mid(reply, pos + 5, 3) + "." + mid(reply, pos + 8, 2);
  return text;
}

long Status::frequencyKHz(std::string_view reply, std::size_t pos) {
  if (hasHundredsDigit(reply, pos)) return readNumber(mid(reply, pos + 2, 6));
  return readNumber(mid(reply, pos + 3, 5));
}

void Status::startReporting() {
  st_.cmd = "AI1;";
  st_.expect = "IF";
  link_.exchange();
}

void Status::statusPass() {
  decodeStatus();
  drawPanel();
}

void Status::decodeStatus() {
  RadioStatus& s = st_.status;
  const std::string report = st_.info;  // every status field comes from this one report
  st_.decodedReport = report;
  s.freqText = frequencyText(report, 3);
  s.freqKHz = frequencyKHz(report, 3);
  lookupBand();
  s.ritText = mid(report, 19, 2) + "." + mid(report, 21, 2);
  s.ritOn = mid(report, 24, 1);
  s.xitOn = mid(report, 25, 1);
  s.memChannel = mid(report, 27, 2);
  s.txRx = mid(report, 29, 1);
  const std::string modeDigit = mid(report, 30, 1);
  s.vfoSelect = mid(report, 31, 1);
  s.scanOn = mid(report, 32, 1);
  s.splitOn = mid(report, 33, 1);

  st_.cmd = "FA;";
  st_.expect = "FA";
  link_.exchange();
  s.vfoAText = frequencyText(st_.info, 3);

  st_.cmd = "FB;";
  st_.expect = "FB";
  link_.exchange();
  s.vfoBText = frequencyText(st_.info, 3);

  st_.cmd = "MR00" + s.memChannel + ";";
  st_.expect = "MR";
  link_.exchange();
  s.memFreqText = frequencyText(st_.info, 7);
  s.memMode = modeName(mid(st_.info, 18, 1));

  s.modeText = modeName(modeDigit);
  if (s.vfoSelect == "0") s.vfoAMode = s.modeText;
  if (s.vfoSelect == "1") s.vfoBMode = s.modeText;
}

void Status::lookupBand() {
  st_.status.bandLabel = bandLabelFor(st_.status.freqKHz);
  ui_.setColour(st_.settings.colorB);
  ui_.screen().moveTo(12, 40);
  ui_.screen().write(st_.status.bandLabel);
}

void Status::drawFrequency(int row, int col, const std::string& text, std::size_t slot) {
  ScreenBuffer& scr = ui_.screen();
  scr.moveTo(row, col);
  scr.write(text);
  // A ten-character frequency replaced by a shorter one leaves no stale digit behind.
  if (st_.drawnFreqWidth[slot] == 10 && text.size() < 10) {
    scr.moveTo(row, col + 9);
    scr.write(" ");
  }
  st_.drawnFreqWidth[slot] = text.size();
}

void Status::drawPanel() {
  const RadioStatus& s = st_.status;
  const Settings& cfg = st_.settings;
  ScreenBuffer& scr = ui_.screen();
  auto item = [&](int row, int col, const Colour& colour, std::string_view text) {
    ui_.setColour(colour);
    scr.moveTo(row, col);
    scr.write(text);
  };
  auto inForce = [&](bool on) -> const Colour& { return on ? cfg.colorA : cfg.colorC; };

  if (s.txRx == "0" || s.txRx == "1") {
    item(6, 27, inForce(s.txRx == "0"), "RECEIVE");
    item(6, 36, inForce(s.txRx == "1"), "TRANSMIT");
  }
  ui_.setColour(cfg.colorA);
  drawFrequency(7, 27, s.freqText, kOperating);
  item(7, 38, inForce(isOn(s.ritOn) || isOn(s.xitOn)), s.ritText);
  item(7, 45, inForce(isOn(s.ritOn)), "RIT");
  if (isOn(s.xitOn)) {
    item(7, 50, cfg.colorA, "XIT");
  } else {
    item(7, 50, cfg.colorC, "   ");
  }
  item(8, 27, cfg.colorA, s.modeText);
  item(8, 33, inForce(isOn(s.splitOn)), "SPLIT");
  item(8, 40, inForce(isOn(s.scanOn)), "SCAN");

  auto rowColour = [&](const char* select) -> const Colour& {
    return s.vfoSelect == select ? cfg.colorA : cfg.colorB;
  };
  item(11, 3, rowColour("0"), "VFO A");
  drawFrequency(11, 14, s.vfoAText, kVfoA);
  item(11, 26, rowColour("0"), s.vfoAMode);
  item(12, 3, rowColour("1"), "VFO B");
  drawFrequency(12, 14, s.vfoBText, kVfoB);
  item(12, 26, rowColour("1"), s.vfoBMode);
  item(13, 3, rowColour("2"), "MEMORY");
  item(13, 9, rowColour("2"), s.memChannel);
  drawFrequency(13, 14, s.memFreqText, kMemory);
  item(13, 26, rowColour("2"), s.memMode);

  item(6, 46, cfg.colorI, clock_.timeOfDay());
}

}  // namespace pelta
