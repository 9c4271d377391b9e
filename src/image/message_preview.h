#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/siren_image_preparation.h"
#include "ui/prompter.h"

namespace image {

// One message as the siren will hold it: its 12-bit samples (as 16-bit PCM, 2048 becoming 0)
// at the siren's 22010 samples/s.
struct MessagePreview {
  std::vector<int16_t> samples;
  uint32_t sampleRate = 0;
};

// Runs a Program run's preparation for the slot's recording alone and reads its samples back
// out of the image it builds, so the preview is what programming would write. The firmware,
// the lists and the chip play no part; the temporary files are removed afterwards. Nothing
// when the recording cannot be prepared (the user has been told why).
std::optional<MessagePreview> PrepareMessagePreview(PreparationInputs inputs, int slot,
                                                    ui::Prompter& prompter);

}  // namespace image
