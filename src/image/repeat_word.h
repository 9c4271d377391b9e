#pragma once

#include <cstdint>

namespace image {

// The last 16 bits of a message record. Tones 49 and 50 repeat the message followed by a
// 3-second tone cycle: bit 15 set and how many such cycles fit into 600 s (tone 49) or
// 120 s (tone 50). Tone 64 has the fixed word 0x8001; every other tone plays once (0x0001).
uint16_t RepeatWord(uint8_t toneByte, uint32_t lastSampleIndex, uint32_t sampleRate);

}  // namespace image
