/*
 * Builds the inputs and sound files for a program run, and makes the image to compare its result
 * with by calling the preparation code directly.
 */
#include "support/program_inputs.h"

#include <gtest/gtest.h>

#include "image/siren_image_layout.h"
#include "support/scripted_prompter.h"
#include "support/wav_builder.h"

namespace testing_support {

image::PreparationInputs ProgramInputs(const TempDir& folder) {
  image::PreparationInputs inputs;
  inputs.m_strAppDir = folder.path().string() + "/";
  inputs.workFolder = folder / "work";
  return inputs;
}

void WriteSirenRateWav(const std::string& path, size_t samples, double frequency) {
  WriteBytes(path, Wave16(Sine(frequency, 9000, image::kSirenSampleRate, samples), 1,
                          image::kSirenSampleRate));
}

std::vector<uint8_t> PreparedImage(image::PreparationInputs inputs, uint32_t chipSize) {
  // Changes this function's own copy: "work" becomes "work-expected", and the caller's inputs stay
  // as they were.
  inputs.workFolder += "-expected";
  // The last address is one below the size: 0x100000 bytes end at 0xFFFFF.
  inputs.m_nFlashLastAddress = chipSize - 1;
  ScriptedPrompter prompter;
  ui::NullStatusView view;
  image::SlotLabels labels;
  std::string flashId;
  auto image = image::PrepareSirenImage(inputs, prompter, view, labels, flashId);
  // EXPECT_TRUE does not stop the test, so clean-up still runs and a failure returns an empty
  // vector.
  EXPECT_TRUE(image) << "the set-up must make an image";
  image::DeleteTemporaryAudioFiles(inputs, prompter);
  return image ? *image : std::vector<uint8_t>{};
}

}  // namespace testing_support
