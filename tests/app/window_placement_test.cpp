// Where the window's frame goes on the work area, whatever the window manager's frame and the
// first placement were.
#include "app/window_placement.h"

#include <gtest/gtest.h>

namespace {

// A 1366×768 screen with a 40 px panel at the bottom, and one with a 28 px panel at the top.
const QRect kLaptop(0, 0, 1366, 728);
const QRect kPanelOnTop(0, 28, 1366, 740);

TEST(WindowPlacement, FrameIsMovedOrCutToLieOnTheWorkArea) {
  struct Case {
    const char* name;
    QRect workArea;
    QRect frame;
    QRect expected;
  };
  const Case cases[] = {
      {"inside stays", kLaptop, {100, 20, 900, 700}, {100, 20, 900, 700}},
      // The client placed at y = 0 and a 37 px title bar above the screen.
      {"title bar above the screen", kLaptop, {8, -37, 900, 717}, {8, 0, 900, 717}},
      {"title bar under a top panel", kPanelOnTop, {8, 0, 900, 717}, {8, 28, 900, 717}},
      {"over the bottom panel", kLaptop, {8, 100, 900, 700}, {8, 28, 900, 700}},
      {"off the left", kLaptop, {-20, 10, 900, 700}, {0, 10, 900, 700}},
      {"off the right", kLaptop, {600, 10, 900, 700}, {466, 10, 900, 700}},
      {"taller than the work area", kLaptop, {8, -37, 900, 780}, {8, 0, 900, 728}},
      {"wider and taller", kPanelOnTop, {-5, -5, 1400, 800}, {0, 28, 1366, 740}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect fitted = FrameInside(c.frame, c.workArea);
    EXPECT_EQ(fitted, c.expected);
    EXPECT_TRUE(c.workArea.contains(fitted));
  }
}

// Before the window manager tells, the frame is taken as the allowance the window's size left
// for it: the sides and the bottom alike, the rest above for the title bar.
TEST(WindowPlacement, EstimatedFrameTakesTheWholeAllowance) {
  const QMargins frame = EstimatedFrame({16, 48});
  EXPECT_EQ(frame, QMargins(8, 40, 8, 8));
  EXPECT_EQ(frame.left() + frame.right(), 16);
  EXPECT_EQ(frame.top() + frame.bottom(), 48);
}

}  // namespace
