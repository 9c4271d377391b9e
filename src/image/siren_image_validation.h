#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/siren_image_decoder.h"

namespace image {

// Why a decoded header cannot belong to an image this suite builds, in one line ("Message 3
// starts at offset 12, inside the 8448-byte header"); nothing when it can. Every bound is one the
// builder itself keeps, so images it wrote pass whatever follows them: a copy read back from a
// siren with its erased tail, a filled firmware window.
std::optional<std::string> WhyNotASirenImage(const DecodedImage& decoded);

// Why a file the Siren Writer is given is no siren image, as above, or too short to hold the
// header; nothing when it is one. A message table as erased flash holds it passes: that is what
// the Siren Reader copies from a siren never programmed (a blank chip, or one given firmware
// only), and a Reader's copy is always written back without a question.
std::optional<std::string> WhyNotAnImageToWrite(std::span<const uint8_t> file);

}  // namespace image
