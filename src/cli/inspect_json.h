#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image/siren_image_decoder.h"

namespace cli {

// What inspect prints, as one JSON document on one line for scripts: every message in screen
// order with its numbers and the texts the prose shows, the DIP switch and firmware-update
// bytes, the firmware window's state, and the file's size and SHA-256.
std::string InspectJson(const image::DecodedImage& decoded, std::span<const uint8_t> bytes);

}  // namespace cli
