#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/siren_image_preparation.h"
#include "ui/prompter.h"

namespace image {

// One message as the siren will hold it: its 12-bit samples (as 16-bit PCM, 2048 becoming 0)
// at the siren's 22010 samples/s, and its loudness, with what the sound choices did to it.
struct MessagePreview {
  std::vector<int16_t> samples;
  uint32_t sampleRate = 0;
  MessageSound sound;
};

// Runs a Program run's preparation for the slot's recording alone and reads its samples back
// out of the image it builds, so the preview is what programming would write (with the sound
// choices of the inputs, which also name a message the peak limit keeps quiet). The firmware,
// the lists and the chip play no part; the temporary files are removed afterwards. Nothing
// when the recording cannot be prepared (the user has been told why).
std::optional<MessagePreview> PrepareMessagePreview(PreparationInputs inputs, int slot,
                                                    ui::Prompter& prompter);

}  // namespace image
