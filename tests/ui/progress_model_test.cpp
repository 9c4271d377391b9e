/*
 * Pins down how ProgressModel turns a position into a percentage, steps on and stores its status
 * text. SetPos returns the previous position and updates the percentage; NextStep only computes
 * the next position, so a step is SetPos(NextStep()).
 */
#include "ui/progress_model.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using ui::ProgressModel;

struct PercentCase {
  const char* name;
  int lower, upper, position;
  int percent;
};

// Makes a failure message show the case's name.
void PrintTo(const PercentCase& c, std::ostream* out) { *out << c.name; }

class ProgressModelPercent : public testing::TestWithParam<PercentCase> {};

TEST_P(ProgressModelPercent, IsTheRoundedShareOfTheRange) {
  const PercentCase& c = GetParam();
  ProgressModel model;
  model.SetRange(c.lower, c.upper, 1);
  model.SetPos(c.position);
  EXPECT_EQ(model.Percent(), c.percent);
}

// The expected values match adding half a percent and cutting towards zero: 2 of 3 is 66.67 + 0.5,
// so 67, while -50 + 0.5 gives -49. Positions outside the range are not clamped to 0 or 100,
// though the result stops at INT_MAX. An empty or reversed range gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressModelPercent,
    testing::Values(PercentCase{"LowEnd", 0, 100, 0, 0}, PercentCase{"HighEnd", 0, 3, 3, 100},
                    PercentCase{"ThirdRoundsDown", 0, 3, 1, 33},
                    PercentCase{"TwoThirdsRoundUp", 0, 3, 2, 67},
                    PercentCase{"JustUnderHalfAPercentIsZero", 0, 1000, 4, 0},
                    PercentCase{"HalfAPercentRoundsUp", 0, 1000, 5, 1},
                    PercentCase{"JustUnderTheTopIs99", 0, 1000, 994, 99},
                    PercentCase{"HalfAPercentUnderTheTopIs100", 0, 1000, 995, 100},
                    PercentCase{"RangeAcrossZero", -4, 4, 0, 50},
                    PercentCase{"NegativeRange", -200, -100, -150, 50},
                    PercentCase{"WholeIntRangeDoesNotOverflow", INT_MIN, INT_MAX, INT_MAX, 100},
                    PercentCase{"PastTheHighEnd", 0, 100, 150, 150},
                    PercentCase{"BelowTheLowEndTowardsZero", 0, 100, -50, -49},
                    PercentCase{"FarPastTheEndStopsAtIntMax", 0, 1, INT_MAX, INT_MAX},
                    PercentCase{"EmptyRange", 7, 7, 9, 0},
                    PercentCase{"ReversedRange", 10, 0, 5, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// Both views show the percentage of the last move: a new range alone changes nothing shown.
TEST(ProgressModel, SetRangeKeepsThePositionAndThePercentageUntilTheNextMove) {
  ProgressModel model;
  EXPECT_EQ(model.SetPos(40), 0);
  model.SetRange(0, 200, 10);
  EXPECT_EQ(model.Position(), 40);
  // Still the share worked out by the move to 40; against the new range it would be 20.
  EXPECT_EQ(model.Percent(), 40);
  // Returns the old 40 and moves to 40 + 10 = 50, now measured as 50 / 200 = 25 percent.
  EXPECT_EQ(model.SetPos(model.NextStep()), 40);
  EXPECT_EQ(model.Position(), 50);
  EXPECT_EQ(model.Percent(), 25);
}

TEST(ProgressModel, StepsGoOnPastTheEndAndWrapAt32Bits) {
  struct Case {
    const char* name;
    int lower, upper, step, start, steps;
    int position, percent;
  };
  const Case cases[] = {
      {"PastTheEnd", 0, 3, 1, 0, 5, 5, 167},
      {"StepOfTheRange", 0, 100, 10, 0, 3, 30, 30},
      {"BackwardStep", 0, 100, -10, 50, 2, 30, 30},
      {"WrapsFromTheTop", 0, 0, 1, INT_MAX, 1, INT_MIN, 0},
      {"WrapsFromTheBottom", 0, 0, -2, INT_MIN, 1, INT_MAX - 1, 0},
  };
  // Five steps of 1 in a range of 0 to 3 reach 5, and 5 / 3 rounds to 167 percent. The wrapping
  // rows use an empty range, so their percentage stays 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressModel model;
    model.SetRange(c.lower, c.upper, c.step);
    model.SetPos(c.start);
    for (int i = 0; i < c.steps; ++i) model.SetPos(model.NextStep());
    EXPECT_EQ(model.Position(), c.position);
    EXPECT_EQ(model.Percent(), c.percent);
  }
}

TEST(ProgressModel, StatusTextReplacesTheLastAndIsCutWithoutSplittingACharacter) {
  const std::string e = "\xC3\xA9";         // two bytes
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  // The limit is 511 bytes, and a character crossing it is dropped whole: 509 + 3 bytes makes 512,
  // so 509 remain.
  const Case cases[] = {
      {"Short", "Erasing...", "Erasing..."},
      {"Empty", "", ""},
      {"ExactlyTheLimit", std::string(511, 'a'), std::string(511, 'a')},
      {"OverTheLimit", std::string(600, 'a'), std::string(511, 'a')},
      {"CharacterEndsAtTheLimit", std::string(509, 'a') + e + "b", std::string(509, 'a') + e},
      {"TwoBytesAcrossTheLimit", std::string(510, 'a') + e, std::string(510, 'a')},
      {"ThreeBytesAcrossTheLimit", std::string(509, 'a') + euro, std::string(509, 'a')},
  };
  // One model serves all rows, so text left over from a longer row would show in the next.
  ProgressModel model("Complete...");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.SetStatusText(c.text);
    EXPECT_EQ(model.StatusText(), c.kept);
    EXPECT_EQ(model.Title(), "Complete...");
  }
}

}  // namespace
