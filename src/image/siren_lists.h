#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "image/siren_setup.h"

namespace image {

// The choice lists of a message slot. The stored and programmed value is always the position
// in the list, never the entry's text.

// "Siren Tone": position = tone number; positions 43, 45 and 48 read "None".
inline constexpr int kToneCount = 65;
std::string_view ToneEntry(int position);
// The tone byte the siren gets: positions 43, 45, 47 and 48 play no tone.
uint8_t ToneByte(int position);

// "Beacon": None, Single, Double, Static and the code each writes into the message table.
inline constexpr std::array<std::string_view, 4> kBeaconEntries = {"None", "Single", "Double",
                                                                   "Static"};
inline constexpr std::array<uint8_t, 4> kBeaconCodes = {0x30, 0x00, 0x10, 0x20};
// The list position of a beacon code, if it is one.
std::optional<int> BeaconOfCode(uint8_t code);

// "Siren Vol": position 0 reads "10", position 8 reads "2".
inline constexpr std::array<std::string_view, 9> kVolumeEntries = {"10", "9", "8", "7", "6",
                                                                   "5",  "4", "3", "2"};

// The Message number (as shown on screen, first in screen order) of the first slot whose tone,
// beacon or volume lies outside its list: typed text (-1) or a number loaded from a file.
std::optional<int> FirstMessageWithoutListChoice(const SirenSetup& setup);

}  // namespace image
