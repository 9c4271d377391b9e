#pragma once

#include <array>
#include <string>

#include "image/slot_numbering.h"

namespace image {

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
