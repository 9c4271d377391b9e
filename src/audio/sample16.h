#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace audio {

// A 16-bit sample as a WAV file holds it: little-endian two's complement, at any byte address.
// On a little-endian machine each is one plain load or store, which lets the loops over a
// message's samples run on vectors.
inline int16_t LoadSample16(const uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    int16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  } else {
    return int16_t(uint16_t(at[0] | at[1] << 8));
  }
}

inline void StoreSample16(uint8_t* at, int16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);
  } else {
    at[0] = uint8_t(uint16_t(value));
    at[1] = uint8_t(uint16_t(value) >> 8);
  }
}

}  // namespace audio
