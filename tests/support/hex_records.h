#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// One Intel HEX record (a data record unless another type is given) with its checksum, without
// the line end.
std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data, uint8_t type = 0);
inline constexpr const char* kHexEndRecord = ":00000001FF";

}  // namespace testing_support
