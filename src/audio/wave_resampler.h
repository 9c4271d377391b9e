#pragma once

#include <cstdint>
#include <string>

namespace audio {

// Converts a PCM WAV file (any rate, channel count and 8/16/24/32-bit samples) into a 16-bit
// WAV file at outputRate: mono or stereo as the input, mono from the first channel of more.
// Silent, like an outside converter: on any failure there is no output file afterwards, and
// reason, when given, receives why (a format it cannot convert, the system's words on a write).
bool ResampleWaveFile(const std::string& inputPath, const std::string& outputPath,
                      uint32_t outputRate, std::string* reason = nullptr);

}  // namespace audio
