// The CAT commands the program sends, each made from typed values. A command is its text with
// the ";" that ends it; several are sent in one write by joining them ("FN0;" + "IF;").
//
// Values outside what a command can carry are brought inside it, so that no value can change
// the shape of the text: a frequency to 0 .. 99 999 999 999 Hz (its 11 digits), a channel to
// 0 .. 99, a count of steps to 0 or more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cat/radio_values.h"
#include "cat/replies.h"

namespace pelta::cat {

/// What the sets in a command may change at the radio, as the panel shows it.
enum Touch : std::uint16_t {
  kTouchesNothing = 0,
  kTouchVfoA = 1 << 0,       ///< VFO A's frequency (FA)
  kTouchVfoB = 1 << 1,       ///< VFO B's frequency (FB)
  kTouchOperating = 1 << 2,  ///< the selected VFO's or channel's frequency (UP, DN)
  kTouchMode = 1 << 3,       ///< the selected VFO's or channel's mode (MD)
  kTouchOffset = 1 << 4,     ///< the RIT/XIT offset and its switches (RU, RD, RC, RT, XT)
  kTouchTransmit = 1 << 5,   ///< transmit or receive (TX, RX)
  kTouchSplit = 1 << 6,      ///< split (SP)
  kTouchMemory = 1 << 7,     ///< a memory channel's contents (MW)
  kTouchSelection = 1 << 8,  ///< the function or the channel selected (FN, MC)
  kTouchScan = 1 << 9,       ///< scan, which moves the frequency by itself (SC)
  kTouchAnything = 1 << 10,  ///< what the program cannot tell (AI1; and anything not known here)
};
using Touches = std::uint16_t;

/// A command with what answers it and what it does: the two-letter prefix of the reply that
/// ends the wait for it ("" for a command that nothing answers), the status reports it brings,
/// what its sets may change, and for a run of steps the step that another run of the same joins.
/// Made only here, so that no caller spells a prefix or reads anything out of the command text.
struct Query {
  std::string command{};
  std::string_view answer{};
  /// Status reports it brings while the reports are on: one for each set the radio takes and
  /// one for each status query (IF;) in it.
  int reports = 0;
  /// What its sets may change.
  Touches touches = kTouchesNothing;
  /// A run of one step ("UP;" repeated): a run with the same unit may join it in one write.
  /// Empty for every other command.
  std::string_view unit{};
  /// Its answer only fences its sets (thenIdentity): the radio answers in order, so once the
  /// reports they bring are in, the radio has taken them all, and the answer that follows says
  /// nothing more. The exchange may then end at the last report, its answer owed.
  bool fence = false;

  bool operator==(const Query&) const = default;
};

/// `commands` (sets and queries made by the builders below) that no reply answers.
Query sets(std::string commands);
/// `more` appended to `run`, two runs of the same unit (see Query::unit), in one write.
void join(Query& run, const Query& more);

/// ID; answered by the identity reply.
Query askIdentity();
/// AI1;, answered by the status report that the reports now on bring.
Query askReports();
/// IF;, answered by the status report.
Query askStatus();
/// FA; / FB;, answered by that VFO's frequency.
Query askFrequency(Vfo vfo);
/// MR of a channel's half (as memoryRead()), answered by the memory reply.
Query askMemory(int channel, bool transmitHalf = false);
/// True when `query` awaits a memory reply (askMemory()).
bool asksMemory(const Query& query);
/// `commands` (no answer of their own) followed by IF;, answered by the status report that
/// shows what they changed.
Query thenStatus(std::string commands);
/// `commands` followed by ID;, answered by the identity reply: the radio answers in order, so
/// that answer comes after every report the commands bring. A fence (see Query::fence).
Query thenIdentity(std::string commands);

/// What asks `query`'s answer again when it came damaged: for a fence, its closing identity
/// query alone (its sets are not made twice: steps would step twice); else its command.
std::string askedAgain(const Query& query);

/// ID; the radio's identity (answer ID + three digits).
std::string identityQuery();
/// AI1; / AI0; the automatic status reports on or off.
std::string autoInformation(bool on);
/// IF; the status report.
std::string statusQuery();
/// FA; / FB; a VFO's frequency.
std::string frequencyQuery(Vfo vfo);
/// FA / FB with 11 digits of hertz: FA00014074000; (no answer).
std::string setFrequency(Vfo vfo, Hertz hz);
/// MD and the mode's digit: MD2; (no answer).
std::string setMode(Mode mode);
/// FN and the function's digit: FN0; VFO A, FN1; VFO B, FN2; memory (no answer).
std::string selectFunction(Function function);
/// RC; the RIT/XIT offset cleared.
std::string clearOffset();
/// RT1; / RT0; RIT on or off.
std::string rit(bool on);
/// XT1; / XT0; XIT on or off.
std::string xit(bool on);
/// RX; receive.
std::string receive();
/// TX; transmit.
std::string transmit();
/// UP; repeated `count` times: the dial one step up each.
std::string stepUp(int count = 1);
/// DN; repeated `count` times.
std::string stepDown(int count = 1);
/// RU; repeated `count` times: the offset one step (10 Hz) up each.
std::string offsetUp(int count = 1);
/// RD; repeated `count` times.
std::string offsetDown(int count = 1);
/// SC1; / SC0; scan.
std::string scan(bool on);
/// SP1; / SP0; split.
std::string split(bool on);
/// AT1; / AT0; the antenna tuner.
std::string tuner(bool on);
/// LK1; / LK0; the dial lock.
std::string lock(bool on);

/// MR, the half (0 receive; 1 transmit, channels 90 to 99), '0', the two-digit channel:
/// MR0005; reads the receive half of channel 5 (answer: a memory reply, see cat/replies.h).
std::string memoryRead(int channel, bool transmitHalf = false);
/// MW, the half, a blank, the two-digit channel, 11 digits of hertz, the mode digit, the lockout
/// digit and four blanks: what a memory reply holds, written back (no answer).
std::string memoryWrite(const MemoryReply& contents);
/// MC and the two-digit channel: MC05; selects channel 5 (no answer).
std::string memorySelect(int channel);

}  // namespace pelta::cat
