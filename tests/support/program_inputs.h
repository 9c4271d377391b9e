#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/siren_image_preparation.h"
#include "support/temp_dir.h"

namespace testing_support {

// A Program run's inputs with everything in folder: WAV paths are named relative to it and the
// temporary files go to its subfolder "work". Every choice is the first of its list.
image::PreparationInputs ProgramInputs(const TempDir& folder);

// A mono 16-bit WAV at the siren's own rate: resampling keeps its samples and packing turns
// every two of them into three bytes, so it adds exactly 1.5 x samples bytes to the image
// (samples even).
void WriteSirenRateWav(const std::string& path, size_t samples, double frequency = 440.0);

// The image PrepareSirenImage makes of inputs for a chip of chipSize bytes, prepared in a work
// folder of its own so that the run under test starts from nothing.
std::vector<uint8_t> PreparedImage(image::PreparationInputs inputs, uint32_t chipSize);

}  // namespace testing_support
