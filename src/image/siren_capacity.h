#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/siren_image_layout.h"
#include "image/siren_setup.h"

namespace image {

// Slots naming the same path (the same text: case counts, nothing is normalised) share one copy
// of the samples in the flash. The earliest slot with the slot's path; the slot itself if none.
int FirstSlotWithPath(const std::array<std::string, kSlotCount>& paths, int slot);

// The bytes of a siren image: the header, then every distinct path's packed message once.
uint64_t SirenImageLength(const std::array<std::string, kSlotCount>& paths,
                          const std::array<uint64_t, kSlotCount>& packedBytes);

// Whether an image of that length may be written to a chip whose highest address is given.
// The length is compared with the highest address, not the capacity, so the last byte of the
// chip is never part of an image.
constexpr bool FitsFlash(uint64_t imageLength, uint32_t flashLastAddress) {
  return imageLength <= flashLastAddress;
}

// How much of a chip the chosen recordings will take, judged from their headers alone.
struct CapacityUse {
  uint64_t imageBytes = 0;
  uint32_t flashLastAddress = 0;
  uint64_t samples = 0;         // of the distinct messages, as the siren will hold them
  std::vector<int> unmeasured;  // message numbers whose recording cannot be read or converted

  bool fits() const { return FitsFlash(imageBytes, flashLastAddress); }
  double seconds() const { return double(samples) / kSirenSampleRate; }
  // The audio the chip holds beside the header, in seconds.
  double capacitySeconds() const;
};

// Reads the header of each chosen recording (paths relative to appDir, which ends in '/') and
// adds up the image a Program run would build from them for that chip. Shows nothing: a
// recording that cannot be measured is only listed.
CapacityUse MeasureCapacity(const std::array<std::string, kSlotCount>& paths,
                            const std::string& appDir, uint32_t flashLastAddress);

}  // namespace image
