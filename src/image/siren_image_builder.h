#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/siren_setup.h"
#include "ui/prompter.h"

namespace image {

// A slot's samples as the packer left them, and the rate of the file they came from.
struct PackedMessage {
  std::span<const uint8_t> bytes;
  uint32_t sampleRate = 0;
};

struct ImageBuildInputs {
  const SirenSetup& setup;                         // paths, choices, firmware and DIP flags
  std::array<PackedMessage, kSlotCount> messages;  // every slot, empty ones as silence blocks
  uint32_t m_nFlashLastAddress = 0;                // chip capacity minus 1
  bool m_bVerbose = false;
  std::string m_strAppDir;  // base of a relative HEX path, marker folder
};

// Builds the siren flash image: message table, DIP and volume bytes, firmware window and the
// sample area with every distinct path stored once. Bytes that nothing defines stay 0xFF, the
// erased state of the flash. Nothing when the image does not fit the chip (the user is told).
// The firmware loader appends its note to m_strFlashId.
std::optional<std::vector<uint8_t>> BuildSirenImage(const ImageBuildInputs& inputs,
                                                    ui::Prompter& prompter,
                                                    std::string& m_strFlashId);

}  // namespace image
