/*
 * Checks the lookups behind the tone, beacon and volume lists: the text and byte of a tone, the
 * code of a beacon, and the search for a message whose settings are not list choices. The first
 * tests call the lookups directly, and the last feeds whole setups to the search.
 */
#include "image/siren_lists.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SirenLists, ToneListReadsItsNumbersWithFourNoneEntries) {
  std::set<int> none;
  for (int i = 0; i < image::kToneCount; ++i) {
    if (image::ToneEntry(i) == "None")
      none.insert(i);
    else
      EXPECT_EQ(image::ToneEntry(i), std::to_string(i));
  }
  EXPECT_EQ(none, (std::set<int>{0, 43, 45, 48}));
  // Tone 47 shows its number although its byte is 0, so silent tones and "None" entries are
  // different sets.
  EXPECT_EQ(image::ToneEntry(47), "47");
  EXPECT_EQ(image::ToneEntry(65), "");
  EXPECT_EQ(image::ToneEntry(-1), "");
}

TEST(SirenLists, ToneBytesSilenceTheToneless) {
  for (int i = 0; i < image::kToneCount; ++i) {
    const bool silent = i == 0 || i == 43 || i == 45 || i == 47 || i == 48;
    EXPECT_EQ(image::ToneByte(i), silent ? 0 : i) << i;
  }
}

TEST(SirenLists, BeaconCodesAreDistinctAndNoneIsNotZero) {
  EXPECT_EQ(image::kBeaconCodes[0], 0x30);
  std::set<uint8_t> codes(image::kBeaconCodes.begin(), image::kBeaconCodes.end());
  // A set drops duplicates, so equal sizes prove that no two beacons share a code.
  EXPECT_EQ(codes.size(), image::kBeaconCodes.size());
  for (size_t i = 0; i < image::kBeaconCodes.size(); ++i) {
    EXPECT_EQ(image::BeaconOfCode(image::kBeaconCodes[i]), int(i));
  }
  EXPECT_FALSE(image::BeaconOfCode(0x40));
}

TEST(SirenLists, FindsTheFirstMessageOnScreenWithoutAListChoice) {
  struct Case {
    const char* name;
    int slot;
    int tone, beacon, volume;
    std::optional<int> message;
  } cases[] = {
      {"AllInLists", 0, 64, 3, 8, std::nullopt}, {"TypedToneInTopSlot", 6, -1, 0, 0, 1},
      {"ToneBeyondList", 0, 65, 0, 0, 2},        {"BeaconBeyondList", 5, 0, 4, 0, 7},
      {"TypedVolume", 3, 0, 0, -1, 5},           {"VolumeBeyondList", 2, 0, 0, 9, 4},
  };
  for (const auto& c : cases) {
    image::SirenSetup setup;
    setup.m_nTone[c.slot] = c.tone;
    setup.m_nBeacon[c.slot] = c.beacon;
    setup.m_nVolume[c.slot] = c.volume;
    EXPECT_EQ(image::FirstMessageWithoutListChoice(setup), c.message) << c.name;
  }
  // Slot 6 is Message 1 and slot 0 is Message 2, so a search in slot order would answer 2 here.
  image::SirenSetup both;
  both.m_nTone[0] = -1;  // Message 2
  both.m_nTone[6] = -1;  // Message 1, first on screen
  EXPECT_EQ(image::FirstMessageWithoutListChoice(both), 1);
}

}  // namespace
