// The radio's replies: one field table per reply that the program reads, serving both the check
// that a reply is well formed and its decoding. A reply that does not fit its table is line
// noise: it is not decoded, not shown, never used to build a command, and never ends a wait.
//
// Reading a reply allocates nothing: the check and the decoders look at the text in place.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "cat/models.h"
#include "cat/radio_values.h"

namespace pelta::cat {

/// Where the reply in a text that ends in ";" begins, past any line noise before it: a reply is
/// "?;" or two capital letters followed by digits, blanks and signs. Returns npos when the text
/// holds nothing of that shape.
std::size_t replyStart(std::string_view text);

/// True when `reply` (from its two-letter prefix to its ";") has the reply shape, is at least as
/// long as its table's full length (a byte lost anywhere, also where nothing is read, would shift
/// what is read), and holds the right kind of character in every field its decoder reads.
/// Replies with no table need only the reply shape. Extra characters before the ";" are allowed.
bool wellFormed(std::string_view reply);

/// True when a well-formed reply holds only what `model` can: a frequency in its range, a mode
/// it has, a memory channel it has (a memory reply may also be an empty channel: 0 Hz, mode 0).
/// A reply that fails is as damaged as one with a letter in a digit field.
bool fitsModel(std::string_view reply, const ModelFacts& model);

/// True for "?;" and the replies that have a table (IF, FA, FB, MR, ID).
bool knownReply(std::string_view reply);

/// The status report: "IF", 38 characters with the ";".
struct StatusReport {
  Hertz frequency = 0;  ///< the operating frequency
  Hertz offset = 0;     ///< the RIT/XIT offset, signed
  bool ritOn = false, xitOn = false;
  int memoryChannel = 0;  ///< 0 to 99
  bool transmitting = false;
  Mode mode = Mode::kNone;
  Function function = Function::kVfoA;
  bool scanOn = false, splitOn = false;

  bool operator==(const StatusReport&) const = default;
};

/// One half of a memory channel as the memory reply gives it (and MW writes it). An empty
/// channel reads as frequency 0, mode kNone.
struct MemoryReply {
  int channel = 0;            ///< 0 to 99
  bool transmitHalf = false;  ///< the transmit half of a split channel (90 to 99)
  Hertz frequency = 0;
  Mode mode = Mode::kNone;
  bool lockout = false;  ///< skipped by the memory scan

  /// True when this is the half of `channel` asked for (an answer for another half is a late
  /// one, or noise that still parsed).
  bool names(int c, bool transmit) const { return channel == c && transmitHalf == transmit; }

  bool operator==(const MemoryReply&) const = default;
};

/// What an incoming reply is to the one who reads the line.
enum class ReplyKind {
  kAnswer,     ///< a well-formed reply other than the status report: it may end a wait
  kReport,     ///< the status report ("IF"), whether asked for or brought by a change
  kRejection,  ///< "?;": the radio refused a command
  kNoise,      ///< line noise: damaged, of the wrong shape, or holding what the model cannot
};

/// One reply taken off the line, classified.
struct Incoming {
  ReplyKind kind = ReplyKind::kNoise;
  /// The reply itself, from its prefix to its ";" (empty for noise without a reply's shape).
  std::string_view reply;
  /// Bytes other than line ends came before the reply: line noise, even when the reply is good.
  bool noiseBefore = false;
};

/// Classifies `text`, the bytes up to and including a ";". A reply with noise before it must
/// be one of the known replies (a damaged report looks like a short reply of its own behind the
/// rest of it). With `model` set, a reply holding what the model cannot is noise as well.
Incoming classify(std::string_view text, const ModelFacts* model);

/// How many bytes of a reply that has begun in `begun` (what came since the last ";", line ends
/// before it allowed) are at least still to come, by the tables: "?" waits for one more, a known
/// prefix for the rest of its full length, its first letter alone for the rest of `awaited` (the
/// prefix a query waits for) when that begins with it, else of the status report (the one reply
/// that comes unasked) when that begins with it, else of the shortest reply it begins.
/// 0 when that cannot be told (nothing yet, no table, or more than the full length already).
std::size_t bytesStillDue(std::string_view begun, std::string_view awaited = {});

/// True when `reply` begins with `answer`, the prefix a Query awaits.
bool answers(std::string_view reply, std::string_view answer);
/// False when `damaged` (bytes up to a ";" that make no reply; line ends before them allowed)
/// are longer than the reply that begins with `answer` is: they were some other reply.
bool mayHaveBeen(std::string_view damaged, std::string_view answer);

// The typed readers take any text and give a value only for a well-formed reply of their kind.

/// The status report.
std::optional<StatusReport> readReport(std::string_view reply);
/// The frequency of `vfo` from its FA or FB reply.
std::optional<Hertz> readFrequency(std::string_view reply, Vfo vfo);
/// A memory reply: the half of the channel it names, and what that half holds.
std::optional<MemoryReply> readMemory(std::string_view reply);
/// The model number of the identity reply.
std::optional<int> readIdentity(std::string_view reply);

// The decoders take a reply that wellFormed() accepted, with the prefix named.

/// "IF" + frequency (3-13) + 5 unread + offset sign (19) and digits (20-23) + RIT (24) + XIT
/// (25) + 1 unread + channel (27-28) + TX (29) + mode (30) + function (31) + scan (32) +
/// split (33) + 4 unread + ";".
StatusReport decodeReport(std::string_view report);
/// "FA" or "FB" + 11 digits of hertz + ";": the frequency.
Hertz decodeFrequency(std::string_view reply);
/// "MR" + half (3) + bank (4, unread) + channel (5-6) + frequency (7-17) + mode (18) + lockout
/// (19) + four blanks (20-23) + ";".
MemoryReply decodeMemory(std::string_view reply);
/// "ID" + three digits + ";": the model number (4 for the TS-440S).
int decodeIdentity(std::string_view reply);

}  // namespace pelta::cat
