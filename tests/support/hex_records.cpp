/*
 * Formats one Intel HEX record as text.
 */
#include "support/hex_records.h"

#include <cstdio>

namespace testing_support {

std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data, uint8_t type) {
  // The length field is a single byte, so data may hold at most 255 bytes.
  std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address),
                                type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t byte : bytes) sum = uint8_t(sum + byte);
  // Makes all bytes add up to 0 modulo 256: the end record sums to 1, which gives FF.
  bytes.push_back(uint8_t(-sum));
  std::string line = ":";
  char digits[3];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    line += digits;
  }
  return line;
}

}  // namespace testing_support
