// The direct frequency entry: "Frequency: " and then "VFO (A or B): " on the message line, each
// read as a line. It is a mode: the keys are its own while it is up, and the radio is served
// under it. Enter on the VFO question hands the frequency command to `submit`; ESC at either
// question cancels. On a memory channel an answer that is neither A nor B is asked again.
// A frequency line without a digit ends the entry with nothing sent and a notice that says so
// ("No frequency in 'abc': nothing sent"; an empty line says nothing); a frequency outside the
// model's range ends it with nothing sent and a notice that names the range.
#pragma once

#include <functional>
#include <optional>

#include "cat/models.h"
#include "core/settings.h"
#include "link/radio_request.h"
#include "screen/layout.h"
#include "screen/line_input.h"
#include "screen/screen_mode.h"
#include "screen/ui.h"
#include "status/status.h"

namespace pelta {

class FrequencyEntry : public ScreenMode {
 public:
  /// `notice` opens a notice (on the message line, in the colour current when it is called).
  FrequencyEntry(const Settings& settings, Ui& ui, const Status& status,
                 const cat::ModelFacts& model, std::function<void(RadioRequest)> submit,
                 std::function<void(std::string)> notice);

  /// The notice for a frequency outside the model's range: "31.500 MHz is outside the
  /// TS-440S's 0.1-30 MHz".
  static std::string outsideText(Hertz hz, const cat::ModelFacts& model);

  void draw() override;
  void key(const std::string& key) override;
  bool ownsRow(int row) const override { return row == kRow; }
  void placeCursor() override;
  bool holdsNotices() const override { return true; }

  static constexpr int kRow = layout::kMessageLine.row, kCol = layout::kMessageLine.col;
  static constexpr const char* kFrequencyPrompt = "Frequency: ";
  static constexpr const char* kVfoPrompt = "VFO (A or B): ";

 private:
  void end();
  /// The VFO that an answer names, or the selected one on a VFO; nothing on a memory channel.
  std::optional<char> vfoOf(const std::string& answer) const;

  const Settings& settings_;
  Ui& ui_;
  const Status& status_;
  const cat::ModelFacts& model_;
  std::function<void(RadioRequest)> submit_;
  std::function<void(std::string)> notice_;
  std::optional<std::string> digits_;  ///< the frequency, once entered
  LineInput line_;
};

}  // namespace pelta
