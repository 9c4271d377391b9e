#pragma once

#include <array>
#include <string>

#include "ui/slot_numbering.h"

namespace image {

inline constexpr int kSlotCount = ui::kSlotCount;
constexpr int DisplayNumber(int slot) { return ui::DisplayNumber(slot); }
constexpr int SlotOfDisplayNumber(int displayNumber) {
  return ui::SlotOfDisplayNumber(displayNumber);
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
