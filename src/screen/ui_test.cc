/*
 * Runs setColour() over two sets of values with a real ScreenBuffer and a fake console: a short
 * table with its expected colours, then a sweep compared with std::round. For a refused value the
 * first part also checks the error's text.
 */
#include "screen/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/errors.h"
#include "support/fakes.h"

namespace pelta {
namespace {

TEST(Ui, AColourSettingIsRoundedToAConsoleColourOrEndsTheProgramNamingIt) {
  testing::VirtualClock clock;
  testing::FakeConsole console{clock};
  Settings settings;
  ScreenBuffer screen;
  Ui ui{settings, screen, console};
  struct Case {
    double value;
    int console;  ///< -1: the setting is refused
  } cases[] = {{7.4, 7},   {7.5, 8},  {-0.4, 0}, {31.4, 31}, {31.5, -1},
               {-0.5, -1}, {NAN, -1}, {32, -1},  {0, 0}};
  for (const Case& c : cases) {
    const Colour colour{c.value, "COLORB"};
    // A colour that no case expects, so a call that sets nothing shows up.
    screen.setForeground(5);
    if (c.console < 0) {
      try {
        ui.setColour(colour);
        ADD_FAILURE() << c.value << " was taken";
      } catch (const FatalError& e) {
        // With position 0, rfind can match just at the start, so the message must begin with the
        // setting's name.
        EXPECT_EQ(std::string(e.what()).rfind("COLORB=", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("is not a console colour (0 to 31)"),
                  std::string::npos)
            << e.what();
      }
      continue;
    }
    ui.setColour(colour);
    EXPECT_EQ(screen.foreground(), c.console) << c.value;
  }
  // Across the range and at the edges of every half, as std::round has it.
  std::vector<double> values = {0.49999999999999994,
                                std::nextafter(0.5, 1.0),
                                std::nextafter(-0.5, 0.0),
                                std::nextafter(31.5, 0.0),
                                1e300,
                                -1e300};
  for (double v = -2; v < 34; v += 0.25) {
    // Each quarter step goes in with its two nearest doubles, so that the halves are tried from
    // both sides.
    values.insert(values.end(), {v, std::nextafter(v, -100.0), std::nextafter(v, 100.0)});
  }
  for (double v : values) {
    const double expected = std::round(v);
    // A value just above -0.5 rounds to -0.0, which still passes >= 0.
    const bool good = expected >= 0 && expected <= 31;
    bool taken = true;
    try {
      ui.setColour(Colour{v, "COLORA"});
    } catch (const FatalError&) {
      taken = false;
    }
    ASSERT_EQ(taken, good) << std::hexfloat << v;
    if (good) {
      EXPECT_EQ(screen.foreground(), static_cast<int>(expected)) << std::hexfloat << v;
    }
  }
}

}  // namespace
}  // namespace pelta
