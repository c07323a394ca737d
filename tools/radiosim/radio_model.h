// A simulated Kenwood TS-440S-family transceiver: its operating state and its CAT command set.
//
// Principles of operation
// - Pure: no I/O, no clock. feed() takes the bytes a controller wrote and returns every byte the
//   radio sends back, in order; frontPanel() stands for a change made at the radio's own controls.
//   Unit tests drive it in-process; the radiosim binary puts it behind a pseudo-terminal.
// - Commands end in ";". CR and LF are dropped wherever they appear; a command not yet ended is
//   kept until its ";" arrives in a later feed(). Several commands in one write run in order.
// - Anything unknown or malformed (wrong length, non-digits, lower case, out-of-range values,
//   other control bytes) is answered with "?;" and changes nothing.
// - Automatic information (AI1): every accepted set command is followed by a status report, even
//   one that changes nothing (FN0 while already on VFO A), as the real radio reports on the
//   command; so does every front-panel change and AI1 itself. A set command ignored because of the
//   lock, and every read command, brings no automatic report.
// - Lock (LK1) holds the main dial: UP, DN, FA/FB with digits and front-panel tuning change
//   nothing. The RIT/XIT control (RU, RD, RC) and every switch stay usable, as on the radio.
// - Bands: TS-440, TS-140, TS-940 and unknown models of the family tune 0.1-30 MHz (100000 to
//   30000000 Hz), the TS-711 144-148 MHz, the TS-811 430-440 MHz, edges included. FA/FB set
//   outside the model's band are answered "?;" and change nothing; UP/DN and the dial stop at the
//   edges. The presets of each model lie inside its band.
// - Memory channel select takes a bank character (blank or 0) and two digits: "MC 05;" (the form
//   Hamlib's TS-440 backend sends), "MC005;", and the bare "MC05;". In memory mode the channel
//   selected is what the radio then operates on, so its report shows the channel's frequency.
// - Memories: 100 channels, 00-99, each a receive half; channels 90-99 also have a transmit half
//   (split channels). Read "MR" P1 P2 CC ";" and write "MW" P1 P2 CC, 11 digits of hertz, the mode
//   digit, the lockout digit, four spaces, ";" (P1 0 receive half, 1 transmit half; P2 blank or
//   0). A read answers in the write's layout: "MR" P1 P2 CC (as asked) + 11 digits + mode digit +
//   lockout digit + four spaces + ";", 24 characters. An empty half reads as zero hertz, mode 0
//   and lockout 0. A write of zero hertz with mode 0 empties the half; any other frequency must
//   lie in the model's band with a mode digit 1-7. Writing the receive half of 90-99 stores a
//   simplex channel: the transmit half becomes the same (emptying it empties both); a split
//   channel is stored by writing MW1 after MW0. A transmit half below 90, a bad field or a wrong
//   length is answered "?;" and changes nothing. A write brings a status report with AI on, as
//   any accepted set command does.
// - Steps: UP/DN move the selected frequency by 10 Hz (the dial's fine step); RU/RD move the
//   RIT/XIT offset by 10 Hz, limited to +/-9990 Hz (the radio's +/-9.99 kHz).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace radiosim {

/// Mode digits of the MD command and of the status report.
enum Mode : int { kLsb = 1, kUsb = 2, kCw = 3, kFm = 4, kAm = 5, kFsk = 6, kCwn = 7 };

/// Selected function, as the FN command and position 31 of the status report number it.
enum Function : int { kVfoA = 0, kVfoB = 1, kMemory = 2 };

struct Vfo {
  std::int64_t hz = 0;
  int mode = kUsb;
  bool operator==(const Vfo&) const = default;
};

/// One half of a memory channel (the receive half, or the transmit half of 90-99).
struct MemoryChannel {
  bool used = false;  ///< An empty channel reads back as zero hertz and mode digit 0.
  std::int64_t hz = 0;
  int mode = 0;
  bool lockout = false;  ///< Skipped by the memory scan.
  bool operator==(const MemoryChannel&) const = default;
};

inline constexpr int kChannels = 100;
inline constexpr int kFirstSplitChannel = 90;  ///< Channels 90-99 have a transmit half.
inline constexpr int kSplitChannels = kChannels - kFirstSplitChannel;
inline constexpr int kStepHz = 10;        ///< UP/DN and front-panel tuning step.
inline constexpr int kRitStepHz = 10;     ///< RU/RD step.
inline constexpr int kRitLimitHz = 9990;  ///< Largest RIT/XIT offset either way.

/// Everything the radio remembers. Tests may read it and set it up directly.
struct RadioState {
  Vfo vfoA;
  Vfo vfoB;
  std::array<MemoryChannel, kChannels> memory{};         ///< Receive halves, channel 00 first.
  std::array<MemoryChannel, kSplitChannels> transmit{};  ///< Transmit halves of 90-99.
  int channel = 0;                                       ///< Selected memory channel, 0..99.
  int function = kVfoA;                                  ///< kVfoA, kVfoB or kMemory.
  bool rit = false;
  bool xit = false;
  int ritOffsetHz = 0;  ///< Shared by RIT and XIT, -9990..+9990.
  bool tx = false;
  bool scan = false;
  bool split = false;
  bool lock = false;
  bool tuner = false;
  bool ai = false;
  char identity = '4';
  bool operator==(const RadioState&) const = default;
};

/// A change made at the radio's own controls.
enum class Panel {
  kTuneUp,    ///< Dial one step up (ignored while locked).
  kTuneDown,  ///< Dial one step down (ignored while locked).
  kNextMode,  ///< Mode key: LSB, USB, CW, FM, AM, FSK, CWN, then LSB again.
  kToggleRit,
  kToggleXit,
  kRitUp,
  kRitDown,
  kRitClear,
  kNextFunction,  ///< A/B and M.IN keys: VFO A, VFO B, memory, then VFO A again.
  kNextChannel,   ///< Memory channel up, 99 wraps to 00.
  kToggleSplit,
  kToggleScan,
  kToggleLock,
  kToggleTx,
  kToggleTuner,
};

class RadioModel {
 public:
  /// '1' TS-940, '2' TS-811, '3' TS-711, '4' TS-440, '6' TS-140; any other character is an
  /// unknown model of the family (HF band). Sets the band's range, preset frequencies and
  /// memories.
  explicit RadioModel(char identityDigit = '4');

  /// Bytes the controller wrote. Returns every byte the radio sends back for them: replies and
  /// automatic reports, in the order the radio would send them.
  std::string feed(std::string_view bytes);

  /// A change at the radio's own controls. Returns the automatic report when AI is on and the
  /// change took effect, otherwise nothing.
  std::string frontPanel(Panel change);

  /// The 38-character "IF...;" report of the current state.
  std::string statusReport() const;

  const RadioState& state() const { return state_; }
  RadioState& state() { return state_; }

  /// The commands completed by the last feed(), each with its ";", CR and LF dropped.
  const std::vector<std::string>& lastCommands() const { return lastCommands_; }

  /// Bytes of an unfinished command kept for the next feed().
  const std::string& pending() const { return pending_; }

  /// Drops an unfinished command (the line was re-plugged).
  void resetInput() {
    pending_.clear();
    overlong_ = false;
  }

  /// The radio was switched off and on: automatic reports off, not transmitting, not scanning,
  /// an unfinished command dropped. VFOs, memories and the other settings are kept.
  void powerOn();

  /// Every command that begins with `prefix` is answered "?;" and changes nothing ("" none):
  /// a radio that refuses a command the controller sends, for tests of its notice.
  void rejectCommands(std::string prefix) { rejectPrefix_ = std::move(prefix); }

  /// Frequencies the model accepts, in hertz, inclusive.
  std::int64_t minHz() const { return minHz_; }
  std::int64_t maxHz() const { return maxHz_; }

 private:
  /// Outcome of one command: reply bytes, and whether it was an accepted set command.
  struct Result {
    std::string reply;
    bool set = false;
  };
  Result execute(std::string_view command);
  Result setFrequency(Vfo& vfo, std::string_view digits);
  Result readMemory(std::string_view args) const;
  Result writeMemory(std::string_view args);
  bool tune(int steps);
  std::int64_t selectedHz() const;
  int selectedMode() const;
  void setSelectedMode(int mode);

  RadioState state_;
  std::string pending_;
  bool overlong_ = false;  ///< The pending command outgrew any real command: reject at its ";".
  std::vector<std::string> lastCommands_;
  std::int64_t minHz_ = 0;
  std::int64_t maxHz_ = 0;
  std::string rejectPrefix_;
};

/// "?;", the radio's answer to a command it rejects.
inline constexpr std::string_view kRejected = "?;";

}  // namespace radiosim
