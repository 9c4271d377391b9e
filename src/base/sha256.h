#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace base {

// SHA-256 (FIPS 180-4) of a whole buffer: fingerprints an image file so that two copies can be
// told apart or matched without comparing them byte by byte.
std::array<uint8_t, 32> Sha256(std::span<const uint8_t> bytes);

// The same digest as 64 lowercase hexadecimal digits, as sha256sum prints it.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace base
