#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// One Intel HEX data record (type 00) with its checksum, without the line end.
std::string HexDataRecord(uint16_t address, const std::vector<uint8_t>& data);
inline constexpr const char* kHexEndRecord = ":00000001FF";

}  // namespace testing_support
