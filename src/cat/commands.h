// The CAT commands the program sends, each made from typed values. A command is its text with
// the ";" that ends it; several are sent in one write by joining them ("FN0;" + "IF;").
//
// Values outside what a command can carry are brought inside it, so that no value can change
// the shape of the text: a frequency to 0 .. 99 999 999 999 Hz (its 11 digits), a channel to
// 0 .. 99, a count of steps to 0 or more.
#pragma once

#include <string>
#include <string_view>

#include "cat/radio_values.h"
#include "cat/replies.h"

namespace pelta::cat {

/// A command with what answers it: the two-letter prefix of the reply that ends the wait for
/// it, "" for a command that nothing answers. Made only here, so that no caller spells a prefix
/// or reads one back out of the command's text.
struct Query {
  std::string command;
  std::string_view answer;
};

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
/// `commands` (no answer of their own) followed by IF;, answered by the status report that
/// shows what they changed.
Query thenStatus(std::string commands);
/// `commands` followed by ID;, answered by the identity reply: the radio answers in order, so
/// that answer comes after every report the commands bring.
Query thenIdentity(std::string commands);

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
