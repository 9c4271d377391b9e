// Programs arbitrary bytes as a voice recording up to the flash image, as the Program button
// does: broadcast-free copy, resampling, read-back, 12-bit rounding, packing and the image
// builder, with the temporary files in a work folder of this process's own.
//
// Every byte is the WAV file's own; the slot choices come from the input's length, which the
// fuzzer changes as readily as the bytes. Message 1 always holds the recording; with an odd
// length Message 2 holds it too, by the same path or by that of a copy, so that the builder
// stores it once or twice.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"
#include "image/siren_image_decoder.h"
#include "image/siren_image_layout.h"
#include "image/siren_image_preparation.h"
#include "image/siren_image_validation.h"
#include "ui/status_view.h"

namespace {

// No tone, the two tones whose repeat word depends on the message's length, the fixed one.
constexpr std::array<int, 4> kTones = {0, 49, 50, 64};

const std::filesystem::path& AppFolder() {
  static const std::filesystem::path folder = [] {
    const auto path = fuzz::Scratch() / "app";
    std::filesystem::create_directory(path);
    return path;
  }();
  return folder;
}

// Where the samples of a decoded message end must lie inside the image.
void CheckMessage(const std::vector<uint8_t>& image, const image::DecodedMessage& message) {
  if (message.startOffset < image::kHeaderSize || message.startOffset > image.size()) std::abort();
  if (message.lastSampleIndex == 0) return;
  const uint64_t packed = (uint64_t(message.lastSampleIndex) + 1) * 3 / 2;
  if (message.startOffset + packed > image.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto recording = AppFolder() / "message.wav";
  const auto copy = AppFolder() / "copy.wav";
  if (!fuzz::WriteFile(recording, data, size)) return 0;

  image::PreparationInputs inputs;
  inputs.m_strAppDir = AppFolder().string() + "/";
  inputs.workFolder = (fuzz::Scratch() / "work").string();
  inputs.m_nFlashLastAddress = 0x3FFFFF;
  image::SirenSetup& setup = inputs.setup;
  const int first = image::SlotOfDisplayNumber(1);
  const int second = image::SlotOfDisplayNumber(2);
  setup.m_strWavPath[first] = "message.wav";  // relative: taken from the program folder
  setup.m_nTone[first] = kTones[size / 4 % kTones.size()];
  setup.m_nBeacon[first] = int(size / 16 % 4);
  setup.m_nVolume[first] = int(size / 64 % 9);
  if (size % 2 == 1) {
    const bool separate = size / 2 % 2 == 1;
    std::error_code code;
    if (separate) {
      std::filesystem::copy_file(recording, copy, std::filesystem::copy_options::overwrite_existing,
                                 code);
    }
    setup.m_strWavPath[second] = separate ? copy.string() : "message.wav";
    setup.m_nTone[second] = kTones[(size / 4 + 1) % kTones.size()];
  }

  fuzz::SilentPrompter prompter;
  ui::NullStatusView view;
  image::SlotLabels labels;
  std::string flashId;
  const auto built = image::PrepareSirenImage(inputs, prompter, view, labels, flashId);
  if (built) {
    if (built->size() < image::kHeaderSize || built->size() > inputs.m_nFlashLastAddress) {
      std::abort();
    }
    const auto decoded = image::DecodeSirenImage(*built);
    if (!decoded) std::abort();
    for (const auto& message : decoded->messages) CheckMessage(*built, message);
    // inspect must never refuse what the builder wrote.
    if (image::WhyNotASirenImage(*decoded)) std::abort();
    if (decoded->messages[first].volume != setup.m_nVolume[first]) std::abort();
  }
  image::DeleteTemporaryAudioFiles(inputs, prompter);
  fuzz::RemoveFile(copy);
  fuzz::RemoveFile(recording);
  return 0;
}
