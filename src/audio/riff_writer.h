#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace audio {

// Writes a plain RIFF/WAVE file: one 'fmt ' chunk holding `format`, one 'data' chunk holding
// `samples`, each followed by a pad byte when its size is odd. Returns false when the file cannot
// be created or a write fails; a failed file is removed.
bool WritePlainWave(const std::string& path, std::span<const uint8_t> format,
                    std::span<const uint8_t> samples);

}  // namespace audio
