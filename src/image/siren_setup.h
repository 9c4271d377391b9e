#pragma once

#include <array>
#include <string>

namespace image {

// Slots are indexed 0..6 in the order the flash table, the settings and the configuration file
// use; the window shows slots 0..5 as "Message 2".."Message 7" and slot 6 as "Message 1".
inline constexpr int kSlotCount = 7;

constexpr int DisplayNumber(int slot) { return slot == 6 ? 1 : slot + 2; }
constexpr int SlotOfDisplayNumber(int displayNumber) {
  return displayNumber == 1 ? 6 : displayNumber - 2;
}

// One siren set-up: what a configuration file carries and what programming reads.
// Indexes are list positions (-1 when a list has no selection); flags are kept as the
// integers they were read as.
struct SirenSetup {
  std::array<std::string, kSlotCount> m_strWavPath;
  std::array<int, kSlotCount> m_nTone{};
  std::array<int, kSlotCount> m_nBeacon{};
  std::array<int, kSlotCount> m_nVolume{};
  std::string m_strHexPath;
  int m_bFirmware = 0;
  int m_bVerify = 0;
  int m_bDipSwitch32Tone = 0;

  bool operator==(const SirenSetup&) const = default;
};

}  // namespace image
