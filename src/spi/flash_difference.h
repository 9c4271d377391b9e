#pragma once

#include <cstdint>
#include <string>

#include "base/text_format.h"

namespace spi {

// What a read-back found different: the first byte that differs, what it should hold and what
// it holds, and how many of the bytes compared differ. A few scattered bytes point at the
// connection, a whole range at a chip that was not written.
struct FlashDifference {
  uint32_t address = 0;
  uint8_t expected = 0;
  uint8_t found = 0;
  uint32_t differing = 0;
  uint32_t compared = 0;

  bool operator==(const FlashDifference&) const = default;
};

// "0x0493e0: expected 0x55, found 0xff; 3 of 2097152 bytes differ"
inline std::string DescribeDifference(const FlashDifference& d) {
  return base::Format("0x%06x: expected 0x%02x, found 0x%02x; %u of %u bytes %s", d.address,
                      unsigned(d.expected), unsigned(d.found), d.differing, d.compared,
                      d.differing == 1 ? "differs" : "differ");
}

}  // namespace spi
