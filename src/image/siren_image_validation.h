#pragma once

#include <optional>
#include <string>

#include "image/siren_image_decoder.h"

namespace image {

// Why a decoded header cannot belong to an image this suite builds, in one line ("Message 3
// starts at offset 12, inside the 8448-byte header"); nothing when it can. Every bound is one the
// builder itself keeps, so images it wrote pass whatever follows them: a copy read back from a
// siren with its erased tail, a filled firmware window.
std::optional<std::string> WhyNotASirenImage(const DecodedImage& decoded);

}  // namespace image
