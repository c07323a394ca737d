/*
 * Checks the CSV writer and reader against fixed text, against each other and against CHIRP
 * itself. The writer's tests compare whole files, while the reader's compare errors and channels
 * together, since a file with an error must give no channels. The larger tests loop over a table
 * and print the case on a failure, so the output names the row that broke. The helpers channel and
 * split build the expected values, and kEveryKind and everyChannel feed both the round trip and
 * the run of CHIRP's reader. Only that last test needs a file on disk and a child process.
 */
#include "memory/chirp_csv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace pelta {

// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ on channels fails, so it
// has to stand in pelta beside MemoryChannel. Inside the unnamed namespace below it would not be
// found, and a failure would print the channel in GoogleTest's fallback form.
void PrintTo(const MemoryChannel& c, std::ostream* os) {
  *os << "{" << c.number << " " << c.receive.frequency << " mode " << int(c.receive.mode)
      << (c.lockout ? " lockout" : "");
  // A transmit half is printed even when it equals the receive half. A failure thus shows the
  // difference between a 90-99 channel with an equal half and one with no half at all, which do
  // not compare equal.
  if (c.transmit) *os << " tx " << c.transmit->frequency << " mode " << int(c.transmit->mode);
  *os << "}";
}

namespace {

using M = Mode;

// A channel without a transmit half, which is what the reader gives for 0-89. With `hz` 0 it
// stands for an empty channel whatever its mode: the writer then names it in the header and writes
// no row.
MemoryChannel channel(int number, Hertz hz, Mode mode, bool lockout = false) {
  // The braces fill MemoryChannel by position: number, receive half, lockout, transmit half. A
  // change in the order of its fields has to be followed here, in split and in everyChannel.
  return {number, {hz, mode}, lockout, std::nullopt};
}
/// A channel of 90-99 with its transmit half, as the reader gives them.
MemoryChannel split(int number, Hertz hz, Mode mode, Hertz txHz, Mode txMode,
                    bool lockout = false) {
  return {number, {hz, mode}, lockout, MemoryHalf{txHz, txMode}};
}

/// The lines of a text, joined with LF.
std::string lines(std::initializer_list<std::string_view> list) {
  // The last line gets its LF too, so a test of a file without a final line end has to build its
  // text another way. An empty string gives a blank line, and "\r" gives a blank line that ends in
  // CR LF.
  std::string out;
  for (std::string_view line : list) out += std::string(line) + "\n";
  return out;
}

// Every kind of channel a backup holds: each mode, a lockout, the range's ends, and on 90-99
// a transmit half on another frequency, in another mode, in both, and equal to the receive half.
const std::vector<MemoryChannel> kEveryKind = {
    channel(0, 3'700'000, M::kLsb),
    channel(1, 14'200'000, M::kUsb, true),
    channel(2, 7'030'010, M::kCw),
    channel(3, 29'600'000, M::kFm),
    channel(4, 100'000, M::kAm),
    channel(5, 14'085'000, M::kFsk),
    channel(89, 10'106'000, M::kCwn),
    split(90, 7'180'000, M::kLsb, 7'080'000, M::kLsb),
    split(91, 21'074'000, M::kUsb, 21'074'000, M::kFsk, true),
    split(98, 7'030'000, M::kCw, 7'030'000, M::kCw),
    split(99, 28'500'000, M::kFm, 30'000'000, M::kCwn, true),
};

/// Every channel of the radio, as a save gives them: kEveryKind, two on frequencies off the 10 Hz
/// step (the radio holds them so), and every other channel empty.
std::vector<MemoryChannel> everyChannel() {
  // Starts with all the channels empty and in order, so that a channel's index equals its number.
  // The assignments below rely on that.
  std::vector<MemoryChannel> all;
  for (int n = 0; n < kMemoryChannelCount; ++n) all.push_back({n, {}, false, std::nullopt});
  // Overwrites by number, so the vector stays in channel order and no number appears twice. The
  // round trip needs both, because the reader returns its channels sorted and refuses a second row
  // for a channel.
  for (const MemoryChannel& c : kEveryKind) all[static_cast<std::size_t>(c.number)] = c;
  // 6 and 92 are numbers kEveryKind leaves free. With them 13 channels hold something and 87 are
  // empty, namely 7-88 and 93-97.
  all[6] = channel(6, 14'000'091, M::kUsb);
  all[92] = split(92, 14'000'092, M::kUsb, 14'100'092, M::kCw);
  return all;
}

// The header of a file with no empty channels. Tests that expect the extra "Empty:" cell, or an LF
// line end, start from kChirpCsvHeader instead, because the cell goes before the line end.
const std::string kHeaderLine = std::string(kChirpCsvHeader) + "\r\n";
// The range a table's case gets when it names no model. Both ends belong to it: 0.1 and 30 MHz are
// read, 0.09 and 30.000001 are errors.
const ModelRange kTs440 = modelRange("440");

// ---- Writing

TEST(ChirpCsvWriteTest, WritesCrLfRowsWithChirpsDefaults) {
  // The six commas after 5.00 stand for an empty Skip, an empty Comment and the four D-STAR
  // columns, which brings the row to the header's 18 fields.
  EXPECT_EQ(writeChirpCsv({channel(3, 7'074'000, M::kUsb)}),
            kHeaderLine + "3,,7.074000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,,,,,\r\n");
  // No channels is not the same as empty channels: nothing is named, so the header gets no extra
  // cell.
  EXPECT_EQ(writeChirpCsv({}), kHeaderLine);
}

// Writes one channel at a time to show which column each property lands in. A transmit frequency
// that differs goes to Duplex and Offset, and a mode that differs goes to Comment, independently:
// channel 91 differs only in mode, so its Duplex stays empty and its Offset 0.000000. Channels 95
// and 96 give the same kind of row, because an equal transmit half and an absent one look alike in
// the file.
TEST(ChirpCsvWriteTest, RowOfEachKindOfChannel) {
  struct Case {
    const char* what;
    MemoryChannel channel;
    const char* row;  // without its CR LF
  };
  const Case cases[] = {
      {"LSB", channel(0, 3'700'000, M::kLsb),
       "0,,3.700000,,0.000000,,88.5,88.5,023,NN,LSB,5.00,,,,,,"},
      {"USB", channel(1, 14'200'000, M::kUsb),
       "1,,14.200000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,,,,,"},
      {"CW", channel(2, 7'030'010, M::kCw),
       "2,,7.030010,,0.000000,,88.5,88.5,023,NN,CW,5.00,,,,,,"},
      {"FM", channel(3, 29'600'000, M::kFm),
       "3,,29.600000,,0.000000,,88.5,88.5,023,NN,FM,5.00,,,,,,"},
      {"AM", channel(4, 100'000, M::kAm), "4,,0.100000,,0.000000,,88.5,88.5,023,NN,AM,5.00,,,,,,"},
      {"FSK is RTTY", channel(5, 14'085'000, M::kFsk),
       "5,,14.085000,,0.000000,,88.5,88.5,023,NN,RTTY,5.00,,,,,,"},
      {"CW narrow is NCW", channel(6, 10'106'000, M::kCwn),
       "6,,10.106000,,0.000000,,88.5,88.5,023,NN,NCW,5.00,,,,,,"},
      {"locked out", channel(89, 9'500'000, M::kAm, true),
       "89,,9.500000,,0.000000,,88.5,88.5,023,NN,AM,5.00,S,,,,,"},
      {"transmit on another frequency", split(90, 7'180'000, M::kLsb, 7'080'000, M::kLsb),
       "90,,7.180000,split,7.080000,,88.5,88.5,023,NN,LSB,5.00,,,,,,"},
      {"transmit in another mode", split(91, 21'074'000, M::kUsb, 21'074'000, M::kFsk),
       "91,,21.074000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,tx-mode=RTTY,,,,"},
      {"both differ, locked out", split(99, 28'500'000, M::kFm, 29'600'000, M::kCwn, true),
       "99,,28.500000,split,29.600000,,88.5,88.5,023,NN,FM,5.00,S,tx-mode=NCW,,,,"},
      {"transmit equal to receive", split(95, 3'600'000, M::kLsb, 3'600'000, M::kLsb),
       "95,,3.600000,,0.000000,,88.5,88.5,023,NN,LSB,5.00,,,,,,"},
      {"transmit half not read", channel(96, 3'600'000, M::kLsb),
       "96,,3.600000,,0.000000,,88.5,88.5,023,NN,LSB,5.00,,,,,,"},
      {"a transmit half below 90 is not written", split(10, 3'600'000, M::kLsb, 7'000'000, M::kCw),
       "10,,3.600000,,0.000000,,88.5,88.5,023,NN,LSB,5.00,,,,,,"},
  };
  for (const Case& c : cases) {
    // None of the cases has receive frequency 0, so the header never gains the cell of empty
    // channels and kHeaderLine fits them all.
    EXPECT_EQ(writeChirpCsv({c.channel}), kHeaderLine + c.row + "\r\n") << c.what;
  }
}

// The input is out of order on purpose. The writer sorts 42, 5 and 0 into rows 0, 5 and 42, and
// turns the empty 8, 7, 93 and 9 into "07-09 93": neighbours join into a range and numbers have
// two digits. Only the receive frequency decides what is empty, so the mode of channel 7 and the
// transmit half of channel 93 are not written anywhere.
TEST(ChirpCsvWriteTest, NamesEmptyChannelsInTheHeaderAndWritesRowsInChannelOrder) {
  const std::string text = writeChirpCsv({
      channel(42, 7'000'000, M::kCw),
      channel(8, 0, M::kNone),
      channel(7, 0, M::kUsb),  // empty
      channel(5, 3'500'000, M::kCw),
      split(93, 0, M::kUsb, 7'000'000, M::kUsb),  // empty receive half: empty channel
      channel(0, 1'800'000, M::kCw),
      channel(9, 0, M::kNone),
  });
  // Each row has a field for the header's extra cell, so that CHIRP finds no short row.
  EXPECT_EQ(text, std::string(kChirpCsvHeader) + ",Empty: 07-09 93\r\n" +
                      "0,,1.800000,,0.000000,,88.5,88.5,023,NN,CW,5.00,,,,,,,\r\n" +
                      "5,,3.500000,,0.000000,,88.5,88.5,023,NN,CW,5.00,,,,,,,\r\n" +
                      "42,,7.000000,,0.000000,,88.5,88.5,023,NN,CW,5.00,,,,,,,\r\n");
  // With only empty channels the file is its header alone, and a single channel is named without a
  // dash.
  EXPECT_EQ(writeChirpCsv({channel(3, 0, M::kNone)}),
            std::string(kChirpCsvHeader) + ",Empty: 03\r\n");
}

// ---- Reading what is right

TEST(ChirpCsvReadTest, ReadsBackWhatWasWritten) {
  // The channels that hold something, and every channel with the empty ones and values off the
  // 10 Hz step: what a save writes, a load reads as the same channels.
  for (const std::vector<MemoryChannel>& written : {kEveryKind, everyChannel()}) {
    // Equality holds only for channels in the form the reader returns: in channel order, with a
    // transmit half on each used channel of 90-99, and with nothing but the number set on an empty
    // one. A channel 96 without its half would come back with one added and fail here.
    const CsvResult result = readChirpCsv(writeChirpCsv(written), "backup.csv", kTs440);
    EXPECT_EQ(result.errors, std::vector<std::string>{}) << written.size();
    // The size tells the two sets apart in a failure: 11 for kEveryKind, 100 for everyChannel.
    EXPECT_EQ(result.channels, written) << written.size();
  }
}

// Each case is a file the reader must take without an error. Some values to follow:
// "90,29.62,FM,-,0.1" transmits at 29,620,000 - 100,000 = 29,520,000 Hz, while in
// "93,7.1,LSB,,9.9" the empty Duplex leaves the offset unread and the transmit half equal to the
// receive half. In the quoted case the comment breaks across two lines, and tx-mode=USB still
// counts as a word because line ends separate words too.
TEST(ChirpCsvReadTest, AcceptsWhatOtherWritersMake) {
  struct Case {
    const char* what;
    std::string text;
    // Listed in channel order, not in the order of the rows, because the reader sorts: rows for 12
    // and then 2 are expected as 2 and then 12.
    std::vector<MemoryChannel> channels;
    ModelRange model = kTs440;
  };
  // The same row serves three cases, so that only what surrounds it changes: the byte-order mark
  // or the line ends.
  const std::string row3 = "3,,7.074000,,0.600000,,88.5,88.5,023,NN,USB,5.00,,,,,,";
  const Case cases[] = {
      {"CHIRP's own file: its 0.6 MHz Offset is read only when Duplex asks",
       kHeaderLine + row3 + "\r\n",
       {channel(3, 7'074'000, M::kUsb)}},
      {"a byte-order mark",
       "\xEF\xBB\xBF" + kHeaderLine + row3 + "\r\n",
       {channel(3, 7'074'000, M::kUsb)}},
      {"LF line ends, no end at the last line",
       std::string(kChirpCsvHeader) + "\n" + row3,
       {channel(3, 7'074'000, M::kUsb)}},
      {"columns in another order, unknown ones, only the required ones",
       lines({"Mode,Colour,Frequency,Location", "CW,red,7.030,12", "FM,,29.6,2"}),
       {channel(2, 29'600'000, M::kFm), channel(12, 7'030'000, M::kCw)}},
      {"names of columns with blanks around them, values too",
       lines({" Location , Frequency ,Mode,Skip", " 4 , 3.5 , LSB , S "}),
       {channel(4, 3'500'000, M::kLsb, true)}},
      {"quoted fields, with commas, doubled quotes and a line end inside",
       lines({"\"Location\",\"Name\",\"Frequency\",\"Mode\",\"Comment\"",
              "\"90\",\"a, \"\"b\"\"\",\"7.1\",\"LSB\",\"first line", "tx-mode=USB \"\"x\"\"\"",
              "\"91\",\"\",\"7.2\",\"LSB\",\"\""}),
       {split(90, 7'100'000, M::kLsb, 7'100'000, M::kUsb),
        split(91, 7'200'000, M::kLsb, 7'200'000, M::kLsb)}},
      {"comment lines, blank lines and rows of empty cells",
       lines({"# saved by hand", "", "Location,Frequency,Mode", "  ", "# channel 1:", "1,1.9,CW",
              "\r", ",,", "2,1.91,CW", ",,"}),
       {channel(1, 1'900'000, M::kCw), channel(2, 1'910'000, M::kCw)}},
      {"a short row takes the missing cells as empty",
       lines({"Location,Frequency,Mode,Duplex,Offset,Skip", "8,3.6,LSB"}),
       {channel(8, 3'600'000, M::kLsb)}},
      {"NFM, NAM and FSK",
       lines({"Location,Frequency,Mode,Comment", "1,29.6,NFM", "2,5.0,NAM", "92,14.08,FSK,",
              "93,14.08,USB,tx-mode=FSK", "94,29.6,AM,tx-mode=NFM"}),
       {channel(1, 29'600'000, M::kFm), channel(2, 5'000'000, M::kAm),
        split(92, 14'080'000, M::kFsk, 14'080'000, M::kFsk),
        split(93, 14'080'000, M::kUsb, 14'080'000, M::kFsk),
        split(94, 29'600'000, M::kAm, 29'600'000, M::kFm)}},
      {"duplex + and - on 90-99, split, and a simplex row with its offset",
       lines({"Location,Frequency,Mode,Duplex,Offset", "90,29.62,FM,-,0.1", "91,29.52,FM,+,0.1",
              "92,7.1,LSB,split,3.7", "93,7.1,LSB,,9.9", "94,7.1,LSB,+,0"}),
       {split(90, 29'620'000, M::kFm, 29'520'000, M::kFm),
        split(91, 29'520'000, M::kFm, 29'620'000, M::kFm),
        split(92, 7'100'000, M::kLsb, 3'700'000, M::kLsb),
        split(93, 7'100'000, M::kLsb, 7'100'000, M::kLsb),
        split(94, 7'100'000, M::kLsb, 7'100'000, M::kLsb)}},
      {"tx-mode among other words; on 0-89 when it is the receive mode",
       lines({"Location,Frequency,Mode,Comment", "95,7.1,LSB,net tx-mode=CW  Sunday",
              "5,7.1,LSB,tx-mode=LSB"}),
       {channel(5, 7'100'000, M::kLsb), split(95, 7'100'000, M::kLsb, 7'100'000, M::kCw)}},
      {"the range's ends, the hertz exact",
       lines({"Location,Frequency,Mode", "0,0.1,AM", "1,30,AM", "2,7.074,USB", "3,0.10001,AM"}),
       {channel(0, 100'000, M::kAm), channel(1, 30'000'000, M::kAm), channel(2, 7'074'000, M::kUsb),
        channel(3, 100'010, M::kAm)}},
      {"mode names in any case",
       lines({"Location,Frequency,Mode,Comment", "1,7.1,usb", "2,7.1,Ncw",
              "95,7.1,lsb,tx-mode=rtty"}),
       {channel(1, 7'100'000, M::kUsb), channel(2, 7'100'000, M::kCwn),
        split(95, 7'100'000, M::kLsb, 7'100'000, M::kFsk)}},
      {"a header that splits on semicolons and not on commas",
       lines({"Location;Name;Frequency;Mode;Comment", "1;a, b;7.1;LSB;net, Sunday", "2;;3.5;CW;"}),
       {channel(1, 7'100'000, M::kLsb), channel(2, 3'500'000, M::kCw)}},
      {"a TS-811's range",
       lines({"Location,Frequency,Mode", "0,430,FM", "1,440.000000,USB"}),
       {channel(0, 430'000'000, M::kFm), channel(1, 440'000'000, M::kUsb)},
       modelRange("811")},
      {"a header and no rows", lines({"Location,Frequency,Mode"}), {}},
      {"off the 10 Hz step, to the hertz",
       lines({"Location,Frequency,Mode,Duplex,Offset", "1,7.074123,USB",
              "95,7.1,LSB,split,7.100005", "96,7.1,LSB,+,0.000001"}),
       {channel(1, 7'074'123, M::kUsb), split(95, 7'100'000, M::kLsb, 7'100'005, M::kLsb),
        split(96, 7'100'000, M::kLsb, 7'100'001, M::kLsb)}},
      {"the empty channels named in the header, in any case and order",
       lines({"Location,Frequency,Mode,eMPTY:  3 95 05-06 ", "4,7.1,LSB"}),
       {channel(3, 0, M::kNone), channel(4, 7'100'000, M::kLsb), channel(5, 0, M::kNone),
        channel(6, 0, M::kNone), channel(95, 0, M::kNone)}},
      {"a channel named empty that has a row holds what the row says",
       lines({"Location,Frequency,Mode,Empty: 00-02", "1,7.1,LSB"}),
       {channel(0, 0, M::kNone), channel(1, 7'100'000, M::kLsb), channel(2, 0, M::kNone)}},
      {"the empty channels in a file of semicolons",
       lines({"Location;Frequency;Mode;Empty: 99", "1;7.1;LSB"}),
       {channel(1, 7'100'000, M::kLsb), channel(99, 0, M::kNone)}},
      {"a cell of empty channels that names none", lines({"Location,Mode,Frequency,Empty:"}), {}},
  };
  for (const Case& c : cases) {
    const CsvResult result = readChirpCsv(c.text, "in.csv", c.model);
    // Checked before the channels because any error empties the channel list; the message here
    // explains the mismatch that follows.
    EXPECT_EQ(result.errors, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(result.channels, c.channels) << c.what;
  }
}

// The byte just behind the view is a quote. If the reader looked at it after the last comma, it
// would start a quoted field and report that it is not closed, instead of taking the last cell as
// empty.
TEST(ChirpCsvReadTest, ReadsNothingPastTheEndOfTheText) {
  // The file ends in a comma, with no line end; the byte after the view is not the file's.
  const std::string buffer = "Location,Frequency,Mode,Skip\n1,7.1,LSB,\"";
  // The view is made first and then shortened, so the quote stays in memory right behind the text.
  // Calling substr on the string itself would copy the text and lose it.
  const CsvResult result =
      readChirpCsv(std::string_view(buffer).substr(0, buffer.size() - 1), "f.csv", kTs440);
  EXPECT_EQ(result.errors, std::vector<std::string>{});
  // The comma at the end still makes a fourth, empty field, which is Skip, so the channel is not
  // locked out.
  EXPECT_EQ(result.channels, std::vector<MemoryChannel>{channel(1, 7'100'000, M::kLsb)});
}

// ---- Reading what is wrong

TEST(ChirpCsvReadTest, ReportsEachValueTheRadioCannotHold) {
  // Each case has to give exactly one error, which also shows that one wrong value causes no
  // further complaints. The number of twenty nines is no overflow: readLocation caps the value at
  // 100 after each digit, so it ends as "not a channel 0-99".
  struct Case {
    std::string rows;  // below the header
    // A frequency that was read but lies outside the range is shown with six decimals, so 0.09
    // appears as 0.090000; one too large to read is quoted as the file has it, like 12345678.9.
    // The word "transmit" marks a computed or split frequency: 0.2 minus 0.5 gives "transmit
    // -0.300000", while the offset 2000000 fails by itself and has no such word.
    std::string error;
    ModelRange model = kTs440;
  };
  const Case cases[] = {
      {"100,7.1,LSB", "f.csv:2: column Location: 100 is not a channel 0-99"},
      {"99999999999999999999,7.1,LSB",
       "f.csv:2: column Location: 99999999999999999999 is not a channel 0-99"},
      {"-1,7.1,LSB", "f.csv:2: column Location: -1 is not a channel number"},
      {"5a,7.1,LSB", "f.csv:2: column Location: 5a is not a channel number"},
      {",7.1,LSB", "f.csv:2: column Location is empty"},
      {"1,,LSB", "f.csv:2: column Frequency is empty"},
      {"1,\"7,074\",LSB", "f.csv:2: column Frequency: 7,074 is not a frequency in MHz"},
      {"1,7.0740001,LSB", "f.csv:2: column Frequency: 7.0740001 MHz is finer than 1 Hz"},
      {"1,33.000000,LSB",
       "f.csv:2: column Frequency: 33.000000 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"1,0.09,LSB", "f.csv:2: column Frequency: 0.090000 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"1,0,LSB", "f.csv:2: column Frequency: 0.000000 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"1,30.000001,LSB",
       "f.csv:2: column Frequency: 30.000001 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"1,12345678.9,LSB",
       "f.csv:2: column Frequency: 12345678.9 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"1,7.1,LSB", "f.csv:2: column Frequency: 7.100000 MHz is outside the TS-711's 144-148 MHz",
       modelRange("711")},
      {"1,148.01,FM",
       "f.csv:2: column Frequency: 148.010000 MHz is outside the TS-711's 144-148 MHz",
       modelRange("711")},
      {"1,145,FM", "f.csv:2: column Frequency: 145.000000 MHz is outside the TS-811's 430-450 MHz",
       modelRange("811")},
      {"1,450.01,FM",
       "f.csv:2: column Frequency: 450.010000 MHz is outside the TS-811's 430-450 MHz",
       modelRange("811")},
      {"1,7.1,", "f.csv:2: column Mode is empty"},
      {"1,7.1,WFM",
       "f.csv:2: column Mode: WFM is not a mode of the TS-440S (LSB USB CW NCW FM AM RTTY)"},
      {"95,7.1,LSB,,,,tx-mode=CW, DXpedition",
       "f.csv:2: 8 fields, the header has 7 (a field with a comma needs quotes)"},
      {"1,7.1,LSB,,,P",
       "f.csv:2: column Skip: P cannot be stored (S locks a channel out, or empty)"},
      {"95,7.1,LSB,off", "f.csv:2: column Duplex: off (no transmit) cannot be stored"},
      {"95,7.1,LSB,split?,7.2", "f.csv:2: column Duplex: split? is not split, +, - or empty"},
      {"89,7.1,LSB,split,7.2", "f.csv:2: column Duplex: split needs a channel 90-99"},
      {"0,29.6,FM,-,0.1", "f.csv:2: column Duplex: - needs a channel 90-99"},
      {"95,7.1,LSB,split", "f.csv:2: column Offset is empty (Duplex split needs it)"},
      {"95,7.1,LSB,+", "f.csv:2: column Offset is empty (Duplex + needs it)"},
      {"95,7.1,LSB,split,seven",
       "f.csv:2: column Offset: transmit seven is not a frequency in MHz"},
      {"95,7.1,LSB,-,0.1.2", "f.csv:2: column Offset: 0.1.2 is not a frequency in MHz"},
      {"95,7.1,LSB,-,0.0000001", "f.csv:2: column Offset: 0.0000001 MHz is finer than 1 Hz"},
      {"95,7.1,LSB,split,31",
       "f.csv:2: column Offset: transmit 31.000000 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"95,29.95,FM,+,0.1",
       "f.csv:2: column Offset: transmit 30.050000 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"95,0.2,AM,-,0.5",
       "f.csv:2: column Offset: transmit -0.300000 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"95,0.2,AM,-,2000000",
       "f.csv:2: column Offset: 2000000 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"95,7.1,LSB,,,,tx-mode=DV",
       "f.csv:2: column Comment: tx-mode=DV is not a mode of the TS-440S (LSB USB CW NCW FM AM "
       "RTTY)"},
      {"95,7.1,LSB,,,,tx-mode=",
       "f.csv:2: column Comment: tx-mode= is not a mode of the TS-440S (LSB USB CW NCW FM AM "
       "RTTY)"},
      {"95,7.1,LSB,,,,tx-mode=USB tx-mode=USB", "f.csv:2: column Comment: tx-mode appears twice"},
      {"5,7.1,LSB,,,,tx-mode=NFM", "f.csv:2: column Comment: tx-mode=NFM needs a channel 90-99"},
      {"1,7.1,LSB\n1,7.2,USB", "f.csv:3: column Location: channel 1 is also on line 2"},
      {"1,7.1,\"LSB\"x", "f.csv:2: text after a closing quote"},
      {"1,7.1,LSB,\"open", "f.csv:2: a quoted field is not closed"},
      {"1,7.1,\x1b[2J\x9b",
       "f.csv:2: column Mode: \\x1B[2J\\x9B is not a mode of the TS-440S (LSB "
       "USB CW NCW FM AM RTTY)"},
      {"1,7.1,LSB,,,ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
       "f.csv:2: column Skip: ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn... cannot be stored (S "
       "locks a channel out, or empty)"},
  };
  for (const Case& c : cases) {
    const CsvResult result = readChirpCsv(
        "Location,Frequency,Mode,Duplex,Offset,Skip,Comment\n" + c.rows + "\n", "f.csv", c.model);
    EXPECT_EQ(result.errors, std::vector<std::string>{c.error}) << c.rows;
    EXPECT_EQ(result.channels, std::vector<MemoryChannel>{}) << c.rows;
  }
}

// Errors of the header stop the reader before it looks at any row, so the rows under a bad header
// add nothing to the expected lists.
TEST(ChirpCsvReadTest, ReportsAFileItCannotRead) {
  struct Case {
    std::string text;
    // A list, because the header's errors are gathered before the reader gives up: two absent
    // columns give two errors, and each wrong word of the "Empty:" cell gives its own, while the
    // valid 06-12 beside them gives none.
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"", {"f.csv:1: no header line (Location,Frequency,Mode,...)"}},
      {"# nothing\n\n", {"f.csv:1: no header line (Location,Frequency,Mode,...)"}},
      {"\n#\nName,Frequency,Duplex\n1,7.1,LSB\n",
       {"f.csv:3: column Location is missing", "f.csv:3: column Mode is missing"}},
      {"Location,Frequency,Mode,Frequency\n", {"f.csv:1: column Frequency appears twice"}},
      {"Location,\"Frequency,Mode\n", {"f.csv:1: a quoted field is not closed"}},
      {"Location,Frequency,Mode,Empty: 06-12 100 7-3 x 5- -5 123\n1,7.1,LSB\n",
       {"f.csv:1: column Empty: 100 is not a channel 0-99 or a range of them (06-12)",
        "f.csv:1: column Empty: 7-3 is not a channel 0-99 or a range of them (06-12)",
        "f.csv:1: column Empty: x is not a channel 0-99 or a range of them (06-12)",
        "f.csv:1: column Empty: 5- is not a channel 0-99 or a range of them (06-12)",
        "f.csv:1: column Empty: -5 is not a channel 0-99 or a range of them (06-12)",
        "f.csv:1: column Empty: 123 is not a channel 0-99 or a range of them (06-12)"}},
      {"Location,Frequency,Mode,Empty: 1,empty: 2\n", {"f.csv:1: column Empty appears twice"}},
  };
  for (const Case& c : cases) {
    const CsvResult result = readChirpCsv(c.text, "f.csv", kTs440);
    EXPECT_EQ(result.errors, c.errors) << c.text;
    EXPECT_EQ(result.channels, std::vector<MemoryChannel>{}) << c.text;
  }
}

// Checks that line numbers stay right past everything that moves them: a comment line, a field
// that spans two lines and a blank line. It also checks that reading goes on after a bad row, so
// that one pass lists all the errors.
TEST(ChirpCsvReadTest, ListsEveryErrorOnTheLinesTheyAreOn) {
  const std::string text =
      "\xEF\xBB\xBF# CR LF lines; a quoted field spans lines 4 and 5\r\n"
      "Comment,Location,Frequency,Mode,Duplex,Offset\r\n"
      ",1,7.1,LSB,,\r\n"
      "\"two\r\nlines\",100,33,WFM,split,7\r\n"
      ",1,7.2,USB,,\r\n"
      "\r\n"
      "tx-mode=CW,95,\"7.1\"\"\",CW,+,x\r\n"
      "\x07"
      "bell,ch9,1.5,AM,,\r\n";
  // The file name is split for the same reason, as "f" is a hex digit. It holds an escape
  // character to show that names are made printable as well as values.
  const CsvResult result = readChirpCsv(text,
                                        "my\x1b"
                                        "file.csv",
                                        kTs440);
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{
                "my\\x1Bfile.csv:4: column Location: 100 is not a channel 0-99",
                "my\\x1Bfile.csv:4: column Frequency: 33.000000 MHz is outside the TS-440S's "
                "0.1-30 MHz",
                "my\\x1Bfile.csv:4: column Mode: WFM is not a mode of the TS-440S (LSB USB CW NCW "
                "FM AM RTTY)",
                "my\\x1Bfile.csv:6: column Location: channel 1 is also on line 3",
                "my\\x1Bfile.csv:8: column Frequency: 7.1\" is not a frequency in MHz",
                "my\\x1Bfile.csv:8: column Offset: x is not a frequency in MHz",
                "my\\x1Bfile.csv:9: column Location: ch9 is not a channel number",
            }));
  EXPECT_EQ(result.channels, std::vector<MemoryChannel>{});
}

// ---- CHIRP's own reader

/// The path of a file of the source tree, from this file's own.
std::filesystem::path sourceFile(const char* relative) {
  // Three steps up from src/memory/chirp_csv_test.cc lead to the root of the tree, so moving this
  // file to another depth means changing their number. If the compiler was given a relative path,
  // the result is relative too and depends on the working directory.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / relative;
}

// CHIRP's generic CSV radio (Debian's chirp package, run by the interpreter it is built for)
// reads a written file as the same channels. A missing CHIRP fails this test.
// The file that names the empty channels too opens without a complaint, and CHIRP shows
// those channels empty.
TEST(ChirpCsvChirpTest, ChirpReadsTheWrittenChannels) {
  // One line for each channel that holds something: number, receive hertz, duplex, transmit hertz,
  // mode, skip and comment, with "-" for an empty text and 0 where there is no split. The text is
  // in three pieces so that the second case can put channels 6 and 92 in their places between
  // them.
  const std::string everyKind =
      "00 3700000 - 0 LSB - -\n"
      "01 14200000 - 0 USB S -\n"
      "02 7030010 - 0 CW - -\n"
      "03 29600000 - 0 FM - -\n"
      "04 100000 - 0 AM - -\n"
      "05 14085000 - 0 RTTY - -\n";
  const std::string fromEightyNine =
      "89 10106000 - 0 NCW - -\n"
      "90 7180000 split 7080000 LSB - -\n"
      "91 21074000 - 0 USB S tx-mode=RTTY\n";
  // Channel 98 has a transmit half equal to its receive half, which the file does not record, so
  // it shows "- 0" like a channel with none.
  const std::string last =
      "98 7030000 - 0 CW - -\n"
      "99 28500000 split 30000000 FM S tx-mode=NCW\n";
  // The second case passes 100 channels but expects only 13 lines, so an empty channel that showed
  // up as a used one would fail the comparison.
  struct Case {
    std::vector<MemoryChannel> channels;
    std::string seen;
  } cases[] = {
      {kEveryKind, everyKind + fromEightyNine + last},
      {everyChannel(), everyKind + "06 14000091 - 0 USB - -\n" + fromEightyNine +
                           "92 14000092 split 14100092 USB - tx-mode=CW\n" + last},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / "pelta_chirp_csv_test.csv";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program opens it. Binary mode keeps the CR LF ends as the writer made them.
    std::ofstream(file, std::ios::binary) << writeChirpCsv(c.channels);
    // The interpreter is given by its full path, so that another python3 found earlier on PATH,
    // which may not see the chirp package, is not used.
    const pelta::testing::ProgramRun run = pelta::testing::runProgram(
        {"/usr/bin/python3", sourceFile("tests/chirp/read_csv.py").string(), file.string()},
        std::chrono::seconds(60), pelta::testing::ErrorOutput::kWithOutput);
    const std::string& out = run.out;
    // `out` belongs to `run` and not to the file, so the file can go before the checks and is not
    // left behind when one of them fails.
    std::filesystem::remove(file);
    EXPECT_EQ(run.status, 0) << out;
    EXPECT_EQ(out, c.seen) << c.channels.size() << " channels";
  }
}

}  // namespace
}  // namespace pelta
