/*
 * Runs followUp over a table of cases, each pairing a write, or none, with the report shown
 * before, the report now and how many came, and compares the rows it asks for. The touches and due
 * reports are taken from the queries the cat builders return, so the builders and the rule are
 * checked together. A second test covers what the table holds fixed: a shown report is present and
 * no whole pass is owed.
 */
#include "control/follow_up.h"

#include <gtest/gtest.h>

#include <string>

namespace pelta {
namespace {

using cat::StatusReport;

// Positional, in the order VFO A, VFO B, memory. kWhole equals a default FollowUp, which is what
// followUp returns when it cannot rely on the report.
constexpr FollowUp kWhole{true, true, true};
constexpr FollowUp kNothing{false, false, false};
constexpr FollowUp kVfoA{true, false, false};
constexpr FollowUp kVfoB{false, true, false};
constexpr FollowUp kMemory{false, false, true};

// The function stays at its default, which the cases for a selected VFO A rely on: with another
// one, a move to 14,071,000 would not be explained by a write to VFO A.
const StatusReport kShown{.frequency = 14'074'000, .mode = Mode::kUsb};

// Starts from kShown each time, so a changed report on a memory channel has to set the function
// again.
StatusReport with(void (*change)(StatusReport&)) {
  StatusReport r = kShown;
  change(r);
  return r;
}

TEST(FollowUp, AWriteIsFollowedOnlyByWhatItMayHaveChangedAndTheReportCannotSay) {
  const StatusReport onB = with([](StatusReport& r) { r.function = Function::kVfoB; });
  const StatusReport onMemory = with([](StatusReport& r) { r.function = Function::kMemory; });
  // The same report gets different answers: after one write to VFO A it asks nothing, after a
  // write to VFO B or none it gets the whole pass.
  const StatusReport tuned = with([](StatusReport& r) { r.frequency = 14'071'000; });
  struct Case {
    const char* name;
    std::optional<cat::Query> write;  ///< none: the report came by itself
    StatusReport shown, now;
    // Weighed against the reports the write brings: ten steps with ten reports still count as
    // answered, while one tune with two reports gets the whole pass.
    int reportsCame;
    FollowUp asked;
  } cases[] = {
      {"a client tunes the selected VFO A",
       cat::thenIdentity(cat::setFrequency(Vfo::kA, 14'071'000)), kShown, tuned, 1, kNothing},
      {"the frequency entry tunes VFO A: its report, before the status query's",
       cat::thenStatus(cat::setFrequency(Vfo::kA, 14'071'000)), kShown, tuned, 1, kNothing},
      {"VFO B tuned while A is selected", cat::thenIdentity(cat::setFrequency(Vfo::kB, 7'040'000)),
       kShown, kShown, 1, kVfoB},
      {"VFO A tuned while B is selected", cat::thenIdentity(cat::setFrequency(Vfo::kA, 7'040'000)),
       onB, onB, 1, kVfoA},
      {"VFO A tuned on a memory channel", cat::thenIdentity(cat::setFrequency(Vfo::kA, 7'040'000)),
       onMemory, onMemory, 1, kVfoA},
      {"a mode on a VFO", cat::sets(cat::setMode(Mode::kCw)), kShown,
       with([](StatusReport& r) { r.mode = Mode::kCw; }), 1, kNothing},
      {"a mode on a memory channel", cat::sets(cat::setMode(Mode::kCw)), onMemory,
       with([](StatusReport& r) {
         r.function = Function::kMemory;
         r.mode = Mode::kCw;
       }),
       1, kMemory},
      {"ten steps up on VFO A, their reports all in", cat::sets(cat::stepUp(10)), kShown,
       with([](StatusReport& r) { r.frequency = 14'074'100; }), 10, kNothing},
      {"a memory write", cat::sets(cat::memoryWrite({.channel = 5, .frequency = 7'040'000})),
       kShown, kShown, 1, kMemory},
      {"RIT on", cat::thenStatus(cat::rit(true)), kShown,
       with([](StatusReport& r) { r.ritOn = true; }), 2, kNothing},
      {"transmit", cat::thenStatus(cat::transmit()), kShown,
       with([](StatusReport& r) { r.transmitting = true; }), 1, kNothing},
      {"the dial lock changes nothing shown", cat::sets(cat::lock(true)), kShown, kShown, 1,
       kNothing},
      // What may change more than the report says reads every row.
      {"another VFO selected", cat::thenStatus(cat::selectFunction(Function::kVfoB)), kShown, onB,
       2, kWhole},
      {"another channel selected", cat::sets(cat::memorySelect(7)), onMemory,
       with([](StatusReport& r) {
         r.function = Function::kMemory;
         r.memoryChannel = 7;
       }),
       1, kWhole},
      {"scan on", cat::sets(cat::scan(true)), kShown,
       with([](StatusReport& r) { r.scanOn = true; }), 1, kWhole},
      {"the reports switched on", cat::askReports(), kShown, kShown, 1, kWhole},
      // A change at the radio's own controls.
      {"the dial turned, nothing written", std::nullopt, kShown, tuned, 1, kWhole},
      {"nothing written, nothing shown changed (A=B on the front panel)", std::nullopt, kShown,
       kShown, 1, kWhole},
      {"a mode changed at the radio while a client tuned VFO A",
       cat::thenIdentity(cat::setFrequency(Vfo::kA, 14'071'000)), kShown, with([](StatusReport& r) {
         // The write to VFO A explains the frequency but not the mode, and one unexplained
         // difference is enough for the whole pass.
         r.frequency = 14'071'000;
         r.mode = Mode::kLsb;
       }),
       1, kWhole},
      {"VFO B tuned, but the operating frequency moved",
       cat::thenIdentity(cat::setFrequency(Vfo::kB, 7'040'000)), kShown, tuned, 1, kWhole},
      {"a report more than the write brings",
       cat::thenIdentity(cat::setFrequency(Vfo::kA, 14'071'000)), kShown, tuned, 2, kWhole},
      {"a memory query brings no report", cat::askMemory(5), kShown, kShown, 1, kWhole},
  };
  for (const Case& c : cases) {
    // With no write, touches and reportsDue keep their defaults, and zero reports due alone gives
    // the whole pass.
    SincePass since{.reportsCame = c.reportsCame};
    if (c.write) {
      since.touches = c.write->touches;
      since.reportsDue = c.write->reports;
    }
    EXPECT_EQ(followUp(c.shown, c.now, since), c.asked) << c.name;
  }
}

TEST(FollowUp, TheFirstPassAndAnOwedOneReadEveryRow) {
  const cat::Query write = cat::thenIdentity(cat::setFrequency(Vfo::kA, 14'071'000));
  const SincePass since{.touches = write.touches, .reportsDue = write.reports, .reportsCame = 1};
  EXPECT_EQ(followUp(std::nullopt, kShown, since), kWhole);
  SincePass owed = since;
  owed.whole = true;
  EXPECT_EQ(followUp(kShown, kShown, owed), kWhole);
  // The control: the same write with nothing owed asks for no row, so the whole passes above come
  // from the missing report and the flag.
  EXPECT_EQ(followUp(kShown, kShown, since), kNothing);
}

}  // namespace
}  // namespace pelta
