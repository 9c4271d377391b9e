/*
 * Checks the repeat word against a table of cases. For tones 49 and 50 the expected low bits are
 * 600 or 120 divided by the message's seconds plus 3, rounded, under a set top bit.
 */
#include "image/repeat_word.h"

#include <gtest/gtest.h>

namespace {

// Index 22009 at rate 22010 is one second, so tone 49 gives 600 / 4 = 150. A zero rate gives 200,
// the same as no message.
TEST(RepeatWord, CountsCyclesForTimedTonesAndFixedWordsOtherwise) {
  struct Case {
    const char* name;
    uint8_t tone;
    uint32_t lastSampleIndex;
    uint32_t rate;
    uint16_t word;
  } cases[] = {
      {"Tone49OneSecond", 49, 22009, 22010, 0x8000 + 150},
      {"Tone50OneSecond", 50, 22009, 22010, 0x8000 + 30},
      {"Tone49NoMessage", 49, 0, 22010, 0x8000 + 200},
      {"Tone50NoMessage", 50, 0, 22010, 0x8000 + 40},
      {"Tone49ZeroRate", 49, 22009, 0, 0x8000 + 200},
      {"Tone49RoundsToNearest", 49, 4 * 22010, 22010, 0x8000 + 86},  // 600 / 7 = 85.71
      {"Tone50LongMessage", 50, 117 * 22010, 22010, 0x8000 + 1},     // 120 / 120 = 1
      {"Tone64", 64, 123456, 22010, 0x8001},
      {"NoTone", 0, 22009, 22010, 0x0001},
      {"Tone63", 63, 22009, 22010, 0x0001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image::RepeatWord(c.tone, c.lastSampleIndex, c.rate), c.word) << c.name;
  }
}

}  // namespace
