#include "commands/commands.h"

#include "core/text.h"

namespace pelta {

void Commands::send(const std::string& cmd, const char* expect) {
  st_.cmd = cmd;
  st_.expect = expect;
  link_.exchange();
}

void Commands::lockIndicator(const char* cmd, const char* indicator) {
  ui_.setColour(st_.settings.colorD);
  send(cmd, "");
  ui_.screen().moveTo(8, 45);
  ui_.screen().write(indicator);
  ui_.setColour(st_.settings.colorA);
}

void Commands::toggle(std::string& flag, const char* offCmd, const char* onCmd) {
  // The copy of the flag changes before the command goes out; the radio's next report
  // puts its own state back.
  const bool on = isOn(flag);
  flag = on ? "0" : "1";
  send(on ? offCmd : onCmd, "");
}

void Commands::tunerToggle() {
  ui_.setColour(st_.settings.colorA);
  const bool on = isOn(st_.tunerOn);
  st_.tunerOn = on ? "0" : "1";
  send(on ? "AT0;" : "AT1;", "");
  ui_.screen().moveTo(kTunerRow, kTunerCol);
  ui_.screen().write(on ? "     " : "TUNER");
}

std::string Commands::normaliseDigits(std::string_view typed) {
  std::string digits = "000";
  for (char c : typed) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() == 4) digits.insert(0, "0");
  if (digits.size() > 11) digits.resize(11);
  if (digits.size() < 11) digits.append(11 - digits.size(), '0');
  return digits;
}

void Commands::frequencyEntry() {
  ScreenBuffer& scr = ui_.screen();
  ui_.setColour(st_.settings.colorI);
  ui_.clearMessageLine();
  scr.moveTo(15, 2);
  scr.write("Frequency: ");
  st_.freqInput = ui_.readLine();
  normaliseDigits();
  ui_.clearMessageLine();

  // Only a VFO letter ever goes into the command: on a memory channel an answer that is
  // neither A nor B is asked for again.
  for (;;) {
    scr.moveTo(15, 2);
    ui_.setColour(st_.settings.colorI);
    scr.write("VFO (A or B): ");
    st_.vfoAnswer = ui_.readLine();
    ui_.clearMessageLine();
    const std::string& a = st_.vfoAnswer;
    if (a == "A" || a == "a") {
      st_.vfoAnswer = "A";
    } else if (a == "B" || a == "b") {
      st_.vfoAnswer = "B";
    } else if (st_.status.vfoSelect == "0") {
      st_.vfoAnswer = "A";
    } else if (st_.status.vfoSelect == "1") {
      st_.vfoAnswer = "B";
    } else {
      ui_.beep();
      continue;
    }
    break;
  }
  ui_.clearHelpArea();
  send("F" + st_.vfoAnswer + st_.freqDigits + ";IF;", "IF");
}

}  // namespace pelta
