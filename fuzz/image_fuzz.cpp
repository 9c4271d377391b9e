// Decodes arbitrary bytes as a siren flash image, as inspect does with a file read from a siren.
#include <cstdint>

#include "image/siren_image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto decoded = image::DecodeSirenImage(bytes);
  if (!decoded) return 0;
  for (const auto& message : decoded->messages) {
    image::UnpackMessage(bytes, message);
    image::DescribeRepeatWord(message.repeatWord);
    image::DescribeBeacon(message.beacon);
    image::DescribeVolume(message.volume);
  }
  return 0;
}
