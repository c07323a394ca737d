// The memory channels as CHIRP's generic CSV file: the text written for a backup, and the
// channels read back from such a file, every value checked before any of it reaches the radio.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_channel.h"
#include "memory/model_range.h"

namespace pelta {

/// The file's first line: CHIRP's own column names, in CHIRP's order.
inline constexpr std::string_view kChirpCsvHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

/// The file for these channels: the header, then one row for each channel that is not empty,
/// in channel order, lines ending in CR LF as CHIRP writes them. The empty channels among them
/// are named in one more header cell, "Empty: 06-12 40-89" (CHIRP ignores a column it does not
/// know; each row then ends in an empty field for it). Frequencies in MHz with six decimals, to
/// the hertz the radio holds; modes by CHIRP's names (LSB USB CW FM AM RTTY NCW); Skip "S" for
/// a locked-out channel. On 90-99 a transmit half whose frequency differs gives Duplex "split" with
/// the transmit frequency as Offset, and a transmit mode that differs gives the Comment
/// "tx-mode=USB". Every other column holds CHIRP's default. A mode the radio gave as a digit
/// of no mode (Mode::kNone) is written empty, which neither reader takes back.
std::string writeChirpCsv(const std::vector<MemoryChannel>& channels);

/// What a file held: the channels in channel order when `errors` is empty, otherwise no
/// channels and every error, one line each ("FILE:LINE: column Frequency: ...").
struct CsvResult {
  std::vector<MemoryChannel> channels;
  std::vector<std::string> errors;
};

/// Reads a CHIRP CSV file for a radio of `model`'s range. Columns are found by name (Location,
/// Frequency and Mode must be there; Duplex, Offset, Skip and Comment are read when present;
/// others are ignored). A UTF-8 byte-order mark, CR LF or LF line ends, blank lines, lines
/// starting with '#' and quoted fields are accepted; a file whose header splits on ";" and not
/// on "," is read as separated by ";". Mode names are taken in any case; also read: NFM as FM,
/// NAM as AM, FSK as RTTY; on 90-99 Duplex "+" or "-" (transmit at Frequency plus or minus Offset)
/// and the Comment "tx-mode=XXX" (a word of the comment). A channel of 90-99 always comes back with
/// its transmit half (equal to the receive half unless the file names another). A header cell
/// "Empty: ..." (any case) names channels and ranges of them that the file holds empty: each
/// comes back empty (frequency 0, no transmit half) unless a row of its own says what it holds.
/// Whatever the radio cannot hold as the file says it is an error, and so is a row with more
/// fields than the header. Text of the file quoted in an error is printable ASCII: any other
/// byte shows as \xNN.
CsvResult readChirpCsv(std::string_view text, std::string_view fileName, const ModelRange& model);

}  // namespace pelta
