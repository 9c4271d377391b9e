#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace base {

// SHA-256 (FIPS 180-4) of a whole buffer as 64 lowercase hexadecimal digits, as sha256sum prints
// it: fingerprints an image file so that two copies can be told apart or matched without
// comparing them byte by byte. The hash is libnettle's.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace base
