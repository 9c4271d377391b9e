#pragma once

#include <cstddef>
#include <cstdint>

namespace image {

// Byte layout of the siren flash from address 0. Multi-byte numbers are big-endian.
inline constexpr size_t kMessageRecordSize = 10;
inline constexpr size_t kMessageTableOffset = 0;
inline constexpr size_t kDipSwitchOffset = 70;
inline constexpr size_t kVolumeOffset = 71;           // one byte per slot, 71..77
inline constexpr size_t kUnusedHeaderOffset = 78;     // 78..255: left erased (0xFF)
inline constexpr size_t kFirmwareWindowOffset = 256;  // base the HEX loader is called with
inline constexpr size_t kFirmwareWindowSize = 8192;
inline constexpr size_t kFirmwareUpdateOffset = 7934;
inline constexpr size_t kHeaderSize = 8448;  // the sample area always starts here
static_assert(kFirmwareWindowOffset + kFirmwareWindowSize == kHeaderSize);

// Microcontroller addresses of the firmware window: address A lies at base + A - 0xE000.
inline constexpr uint32_t kFirmwareFirstAddress = 0xE000;
inline constexpr uint32_t kFirmwareLastAddress = 0xFFFF;

// The erased state of NOR flash; every byte the image does not define keeps it.
inline constexpr uint8_t kErasedByte = 0xFF;

// Rate of the siren's sample playback, samples per second.
inline constexpr uint32_t kSirenSampleRate = 22010;

}  // namespace image
