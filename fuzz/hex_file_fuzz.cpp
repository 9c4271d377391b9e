// Reads arbitrary bytes from a real file as the firmware HEX file, into an erased image header
// as the image builder does. Odd-sized inputs are named by an absolute path from a program
// folder that holds the volume marker file; even-sized ones by a path relative to a plain one.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "image/firmware_hex_loader.h"
#include "image/siren_image_layout.h"

namespace {

constexpr std::array<int, image::kSlotCount> kVolumes = {0, 1, 2, 3, 4, 5, 8};

// The program folder with "VolumeTest.txt", made once.
const std::string& MarkerFolder() {
  static const std::string folder = [] {
    const auto path = fuzz::Scratch() / "marked";
    std::filesystem::create_directory(path);
    fuzz::WriteFile(path / "VolumeTest.txt", nullptr, 0);
    return path.string() + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = fuzz::Scratch() / "firmware.hex";
  if (!fuzz::WriteFile(input, data, size)) return 0;
  const bool marked = size % 2 == 1;
  image::FirmwareHexSource source;
  source.m_strHexPath = marked ? input.string() : "firmware.hex";
  source.m_strAppDir = marked ? MarkerFolder() : fuzz::Scratch().string() + "/";
  source.m_nVolume = kVolumes;

  std::vector<uint8_t> header(image::kHeaderSize, image::kErasedByte);
  fuzz::SilentPrompter prompter;
  std::string flashId = "M25P32";
  size_t valid = 0;
  const int loaded = image::LoadFirmwareHex(header, int(image::kFirmwareWindowOffset), source,
                                            prompter, flashId, &valid);
  if (loaded != 0 || flashId != "M25P32 (HEX Found)") std::abort();
  // The marker's volume bytes are written after the records, so they are what stays.
  for (size_t s = 0; marked && s < kVolumes.size(); ++s) {
    if (header[image::kVolumeOffset + s] != kVolumes[s]) std::abort();
  }
  // Every valid record starts with its own colon.
  if (valid > size_t(std::count(data, data + size, uint8_t(':')))) std::abort();
  fuzz::RemoveFile(input);
  return 0;
}
