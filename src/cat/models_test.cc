#include "cat/models.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cat/replies.h"

namespace pelta::cat {
namespace {

TEST(Models, IdentityNamesTheModelItsTitleAndItsRange) {
  struct Case {
    const char* reply;
    const char* number;
    const char* name;
    const char* title;
    const char* range;
  } cases[] = {
      {"ID003;", "711", "TS-711", "TS-711S TRANSCEIVER CONTROL", "144-148 MHz"},
      {"ID002;", "811", "TS-811", "TS-811S TRANSCEIVER CONTROL", "430-450 MHz"},
      {"ID001;", "940", "TS-940S", "TS-940S TRANSCEIVER CONTROL", "0.1-30 MHz"},
      {"ID004;", "440", "TS-440S", "TS-440S TRANSCEIVER CONTROL", "0.1-30 MHz"},
      {"ID006;", "140", "TS-140S", "TS-140S TRANSCEIVER CONTROL", "0.1-30 MHz"},
      // A digit the table does not know, and replies that name no model.
      {"ID005;", "4XX", "radio", "TS-4XXS TRANSCEIVER CONTROL", "0.000001-99999.999999 MHz"},
      {"ID000;", "4XX", "radio", "TS-4XXS TRANSCEIVER CONTROL", "0.000001-99999.999999 MHz"},
      {"?;", "4XX", "radio", "TS-4XXS TRANSCEIVER CONTROL", "0.000001-99999.999999 MHz"},
      {"", "4XX", "radio", "TS-4XXS TRANSCEIVER CONTROL", "0.000001-99999.999999 MHz"},
  };
  for (const Case& c : cases) {
    const ModelFacts& m = modelOfIdentity(c.reply);
    EXPECT_EQ(m.number, c.number) << c.reply;
    EXPECT_EQ(m.name, c.name) << c.reply;
    EXPECT_EQ(m.title, c.title) << c.reply;
    // The unknown model's range runs from 1 Hz to 99999999999 Hz, the largest number 11 digits can
    // hold, so of all the frequencies a reply can carry only 0 Hz falls outside it.
    EXPECT_EQ(rangeText(m.receive), c.range) << c.reply;
    // Compares addresses, not contents: both lookups must return the same row, never a copy.
    EXPECT_EQ(&modelFacts(m.model), &m) << c.reply;
    EXPECT_EQ(m.lastChannel, 99) << c.reply;
    // 90 and 99 are the two ends of the split channels; 89 is the last channel with a receive half
    // only.
    EXPECT_TRUE(m.holdsTransmitHalf(90) && m.holdsTransmitHalf(99) && !m.holdsTransmitHalf(89))
        << c.reply;
  }
}

TEST(Models, NamesFindTheirRow) {
  EXPECT_EQ(modelNamed("TS-440S"), &modelFacts(Model::kTs440));
  EXPECT_EQ(modelNamed("ts-440s"), &modelFacts(Model::kTs440));
  EXPECT_EQ(modelNamed("811"), &modelFacts(Model::kTs811));
  // "4XX" is the number of the unknown model's row, yet no name may select that row.
  EXPECT_EQ(modelNamed("4XX"), nullptr);
  EXPECT_EQ(modelNamed("TS-450S"), nullptr);
}

TEST(Models, HamlibModelNumbersFindTheirRow) {
  // Hamlib's numbers for the family (its Kenwood backend's list), and none for the unknown row.
  const std::pair<int, Model> cases[] = {{2002, Model::kTs440}, {2006, Model::kTs711},
                                         {2008, Model::kTs811}, {2011, Model::kTs940},
                                         {2025, Model::kTs140}};
  for (const auto& [number, model] : cases) {
    EXPECT_EQ(modelOfHamlibNumber(number), &modelFacts(model)) << number;
  }
  for (const int other : {0, 2, 2001, 2014, 1002}) EXPECT_EQ(modelOfHamlibNumber(other), nullptr);
}

TEST(Models, RangeTextHasNoTrailingZeros) {
  EXPECT_EQ(rangeText({100'000, 30'000'000}), "0.1-30 MHz");
  // Only zeros at the end go: 7074010 Hz is 7.074010 MHz and loses its last zero, while the inner
  // ones stay.
  EXPECT_EQ(rangeText({7'074'000, 7'074'010}), "7.074-7.07401 MHz");
  EXPECT_EQ(trimmedMhz(31'500'000), "31.5");
}

TEST(Models, ModeNamesOfThePanelAndTheFiles) {
  struct Case {
    Mode mode;
    const char* panel;
    const char* file;
  } cases[] = {
      {Mode::kLsb, "LSB", "LSB"}, {Mode::kUsb, "USB", "USB"}, {Mode::kCw, "CW ", "CW"},
      {Mode::kFm, "FM ", "FM"},   {Mode::kAm, "AM ", "AM"},   {Mode::kFsk, "FSK", "RTTY"},
      {Mode::kCwn, "CWN", "NCW"}, {Mode::kNone, "???", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panelModeName(c.mode), c.panel);
    EXPECT_EQ(fileModeName(c.mode), c.file);
  }
  // Reading takes more names than writing gives: "rtty" and "FSK" both mean kFsk, though only
  // "RTTY" is written. "CWN" is the panel's name and not a file's, and "LS" shows that a part of a
  // name does not match.
  struct Named {
    const char* name;
    Mode mode;
  } named[] = {{"lsb", Mode::kLsb}, {"Usb", Mode::kUsb}, {"ncw", Mode::kCwn}, {"rtty", Mode::kFsk},
               {"FSK", Mode::kFsk}, {"nfm", Mode::kFm},  {"NAM", Mode::kAm},  {"CWN", Mode::kNone},
               {"", Mode::kNone},   {"LS", Mode::kNone}};
  for (const Named& n : named) EXPECT_EQ(modeFromFileName(n.name), n.mode) << n.name;
}

/// A status report: 11 digits of frequency, the mode digit, the memory channel's two digits.
std::string report(const char* hz, char mode, const char* channel = "05") {
  // Adds up to the 38 characters of the IF table only with 11 characters in `hz` and two in
  // `channel`; the mode then lands at position 30.
  return std::string("IF") + hz + "     +0000" + "00 " + channel + "0" + mode + "000    ;";
}
/// A memory reply for channel 05: 11 digits of frequency and the mode digit.
std::string memory(const char* hz, char mode) {
  // "MR0 05" fills positions 1 to 6, so the frequency takes 7 to 17, the mode 18 and the lockout
  // 19, 24 characters in all.
  return std::string("MR0 05") + hz + mode + "0    ;";
}

// Well-formed replies, each with one value that the model may or may not hold.
TEST(Models, ValuesTheModelCannotHoldDoNotFit) {
  const ModelFacts& hf = modelFacts(Model::kTs440);
  const ModelFacts& vhf = modelFacts(Model::kTs711);
  // The cases at the ends of the range differ by 10 Hz: 30000000 fits and 30000010 does not,
  // 100000 fits and 99990 does not. A comparison that left out either end would fail here.
  struct Case {
    const ModelFacts& model;
    std::string reply;
    bool fits;
  } cases[] = {
      {hf, report("00014016000", '2'), true},
      {hf, report("00114016000", '2'), false},  // 114 MHz
      {hf, report("00030000000", '2'), true},   // the top end
      {hf, report("00030000010", '2'), false},
      {hf, report("00000100000", '2'), true},  // the bottom end
      {hf, report("00000099990", '2'), false},
      {hf, report("00014016000", '0'), false},  // mode digit 0
      {hf, report("00014016000", '8'), false},  // mode digit 8
      {hf, report("00014016000", '7'), true},
      {vhf, report("00144200000", '2'), true},
      {vhf, report("00014016000", '2'), false},
      {hf, "FA00007074000;", true},
      {hf, "FB00114016000;", false},
      {vhf, "FA00145500000;", true},
      {vhf, "FA00007074000;", false},
      {hf, memory("00021300000", '0'), false},  // a used channel needs a mode
      {hf, memory("00021300000", '1'), true},
      {hf, memory("00000000000", '0'), true},   // an empty channel
      {hf, memory("00000000000", '8'), false},  // empty, with mode 8
      {hf, memory("00100000000", '1'), false},  // 100 MHz
      {hf, "ID004;", true},
  };
  for (const Case& c : cases) {
    // A reply that is not well formed is damaged anyway; these are.
    const std::string& reply = c.reply;
    // Without this check a mistyped case expecting false could pass for the wrong reason.
    if (!wellFormed(reply)) {
      ADD_FAILURE() << "not well formed: " << reply;
      continue;
    }
    EXPECT_EQ(fitsModel(reply, c.model), c.fits) << c.model.name << " " << reply;
  }
}

}  // namespace
}  // namespace pelta::cat
