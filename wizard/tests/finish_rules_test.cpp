/*
 * Pins the rules behind the wizard's last page: a countdown whose seconds the caller keeps and
 * passes to each tick, the result text with its colour, and the colour and rectangle of a link.
 * The rules are called as plain functions of their arguments, so the tests need no window or
 * timer. Colours are compared as numbers with blue in the highest of three bytes and red in the
 * lowest.
 */
#include "wizard/finish_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "wizard/control_rules.h"

namespace {

TEST(FinishCountdown, StartsFromTheFlashPagesAnswerElse150) {
  // The flag decides, not the number: a given 0 stays 0 and does not fall back to 150.
  EXPECT_EQ(CountdownStart(false, 0), 150);
  EXPECT_EQ(CountdownStart(true, 180), 180);
  EXPECT_EQ(CountdownStart(true, 0), 0);
}

TEST(FinishCountdown, CountsDownOnTheCheckBoxAndStopsOneTickAfterReady) {
  int seconds = 150;
  CountdownTick tick = TickCountdown(seconds);
  EXPECT_EQ(seconds, 149);
  EXPECT_EQ(tick.caption,
            "&Configure the device (please wait at least 149 seconds before you continue the operation)");
  EXPECT_FALSE(tick.stop);
  EXPECT_EQ(CountdownCaptionColour(seconds), 0x000080u);  // dark red
  // 149 less 148 ticks is 1, the last value with the waiting text.
  for (int i = 0; i < 148; ++i) tick = TickCountdown(seconds);
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(tick.caption, "&Configure the device (please wait at least 1 seconds before you continue the operation)");
  tick = TickCountdown(seconds);
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(tick.caption, "Ready to &configure the device");
  EXPECT_FALSE(tick.stop);
  EXPECT_EQ(CountdownCaptionColour(seconds), 0x008000u);  // green
  tick = TickCountdown(seconds);
  EXPECT_EQ(tick.caption, "Ready to &configure the device");
  EXPECT_TRUE(tick.stop);
}

TEST(FinishCountdown, AWaitOfNothingIsReadyAtTheFirstTick) {
  int seconds = 0;  // a "waittime" of 0, or one that is no number
  const CountdownTick tick = TickCountdown(seconds);
  // Caption and stop follow the number after the subtraction, so a start at 0 skips the waiting
  // text.
  EXPECT_EQ(seconds, -1);
  EXPECT_EQ(tick.caption, "Ready to &configure the device");
  EXPECT_TRUE(tick.stop);
}

TEST(FinishResult, AClockThatCouldNotBeSetAndASilentDeviceAreShownBelowTheUpdate) {
  const std::string silent =
      "The device did not answer after its restart. It may have a new address, for example one given by "
      "DHCP.";
  const struct {
    bool clockNotSet;
    bool noAnswerAfterRestart;
    std::string text;
    ColorRef colour;
  } cases[] = {
      {false, false, "Device successfully updated!", kFinishResultColour},
      {true, false, "Device successfully updated!\nFailed to set CELLORA date/time!", STATUS_COLOR_WARNING},
      {false, true, "Device successfully updated!\n" + silent, STATUS_COLOR_WARNING},
      {true, true, "Device successfully updated!\nFailed to set CELLORA date/time!\n" + silent,
       STATUS_COLOR_WARNING},
  };
  for (const auto& c : cases) {
    const FinishResult result = FinishResultOf(c.clockNotSet, c.noAnswerAfterRestart);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.colour, c.colour) << c.text;
  }
}

TEST(LinkRules, ColoursFollowHoverAndVisits) {
  const ColorRef hover = 0x123456;
  EXPECT_EQ(LinkTextColour(false, false, hover), 0xEE0000u);  // RGB(0, 0, 238)
  EXPECT_EQ(LinkTextColour(false, true, hover), 0x8B1A55u);   // RGB(85, 26, 139)
  // Hover wins over visited, so both rows give the caller's colour.
  EXPECT_EQ(LinkTextColour(true, false, hover), hover);
  EXPECT_EQ(LinkTextColour(true, true, hover), hover);
}

TEST(LinkRules, ALinkShrinksToItsTextOnTheSideOfItsAlignment) {
  const PixelRect place{10, 20, 210, 50};
  struct Row {
    LinkAlign align;
    bool centre;
    PixelRect fitted;
  };
  // The place is 200 by 30 and the text 80 by 14: Right starts at 210 - 80 = 130, Center at 10 +
  // (200 - 80) / 2 = 70, and vertical centring at 20 + (30 - 14) / 2 = 28.
  const Row rows[] = {
      {LinkAlign::Left, false, {10, 20, 90, 34}},
      {LinkAlign::Right, false, {130, 20, 210, 34}},
      {LinkAlign::Center, false, {70, 20, 150, 34}},
      {LinkAlign::Left, true, {10, 28, 90, 42}},
  };
  for (const Row& row : rows) {
    const PixelRect fitted = FitLinkRect(place, 80, 14, row.align, row.centre);
    EXPECT_EQ(fitted.left, row.fitted.left);
    EXPECT_EQ(fitted.top, row.fitted.top);
    EXPECT_EQ(fitted.right, row.fitted.right);
    EXPECT_EQ(fitted.bottom, row.fitted.bottom);
  }
}

}  // namespace
