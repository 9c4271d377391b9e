#pragma once

#include <array>

#include "image/siren_setup.h"
#include "programmer_ids.h"

// The controls of each message slot, by slot index (slot 6 is the top box, "Message 1").
struct SlotControls {
  int group, edit, open, tone, beacon, beaconLabel, volume, channels, rate, bits, samples, loudness;
};

// The tables name the template's ids; the directive stays inside each initializer.
inline constexpr std::array<SlotControls, image::kSlotCount> kSlotControls = [] {
  using namespace res::programmer;
  return std::array<SlotControls, image::kSlotCount>{{
      {kMessage2Group, kMessage2Path, kMessage2Open, kMessage2Tone, kMessage2Beacon,
       kMessage2BeaconLabel, kMessage2Volume, kMessage2Channels, kMessage2Rate, kMessage2Bits,
       kMessage2Samples, kMessage2Loudness},
      {kMessage3Group, kMessage3Path, kMessage3Open, kMessage3Tone, kMessage3Beacon,
       kMessage3BeaconLabel, kMessage3Volume, kMessage3Channels, kMessage3Rate, kMessage3Bits,
       kMessage3Samples, kMessage3Loudness},
      {kMessage4Group, kMessage4Path, kMessage4Open, kMessage4Tone, kMessage4Beacon,
       kMessage4BeaconLabel, kMessage4Volume, kMessage4Channels, kMessage4Rate, kMessage4Bits,
       kMessage4Samples, kMessage4Loudness},
      {kMessage5Group, kMessage5Path, kMessage5Open, kMessage5Tone, kMessage5Beacon,
       kMessage5BeaconLabel, kMessage5Volume, kMessage5Channels, kMessage5Rate, kMessage5Bits,
       kMessage5Samples, kMessage5Loudness},
      {kMessage6Group, kMessage6Path, kMessage6Open, kMessage6Tone, kMessage6Beacon,
       kMessage6BeaconLabel, kMessage6Volume, kMessage6Channels, kMessage6Rate, kMessage6Bits,
       kMessage6Samples, kMessage6Loudness},
      {kMessage7Group, kMessage7Path, kMessage7Open, kMessage7Tone, kMessage7Beacon,
       kMessage7BeaconLabel, kMessage7Volume, kMessage7Channels, kMessage7Rate, kMessage7Bits,
       kMessage7Samples, kMessage7Loudness},
      {kMessage1Group, kMessage1Path, kMessage1Open, kMessage1Tone, kMessage1Beacon,
       kMessage1BeaconLabel, kMessage1Volume, kMessage1Channels, kMessage1Rate, kMessage1Bits,
       kMessage1Samples, kMessage1Loudness},
  }};
}();

// The Siren Usage radios in the order of m_nUsage.
inline constexpr std::array<int, 4> kUsageRadios = {
    res::programmer::kUsageGas, res::programmer::kUsageFire, res::programmer::kUsageIndustrialDc,
    res::programmer::kUsageIndustrialAc};

// The captions of the group boxes Message 1..7 (consecutive ids from kFirstGroupBox) for each
// usage.
inline constexpr const char* kUsageCaptions[4][image::kSlotCount] = {
    {"Default Warning Message", "Stage 1: Alert", "Stage 2: Gas Release Imminent",
     "Stage 3: Gas Released", "(Not Used)", "(Not Used)", "Gas Release on Hold"},
    {"Default Warning Message", "Stage 1: Alert", "Stage 2: Evacuate", "(Not Used)", "Test Message",
     "Test Over Message", "(Not Used)"},
    {"Message 1", "Message 2", "Message 3", "Message 4", "Message 5", "Message 6", "Message 7"},
    {"Message 1", "Message 2", "Message 3", "Message 4", "Not Available", "Not Available",
     "Not Available"},
};
inline constexpr int kFirstGroupBox = res::programmer::kMessage1Group;

// The controls of slots 3 to 5 that the Ind. (AC) usage disables, in the order they change.
inline constexpr std::array<int, 15> kUpperSlotControls = [] {
  using namespace res::programmer;
  return std::array<int, 15>{kMessage5Path,   kMessage6Path,   kMessage7Path,   kMessage5Open,
                             kMessage6Open,   kMessage7Open,   kMessage5Tone,   kMessage6Tone,
                             kMessage7Tone,   kMessage5Volume, kMessage6Volume, kMessage7Volume,
                             kMessage5Beacon, kMessage6Beacon, kMessage7Beacon};
}();
