#pragma once

#include <cstdint>
#include <string>

#include "audio/wave_file.h"

namespace audio {

// Converts a PCM WAV file (any rate, channel count and 8/16/24/32-bit samples) into a 16-bit
// WAV file at outputRate: mono or stereo as the input, mono from the first channel of more.
// Silent, like an outside converter: on any failure there is no output file afterwards, and
// reason, when given, receives why (a format it cannot convert, the system's words on a write).
bool ResampleWaveFile(const std::string& inputPath, const std::string& outputPath,
                      uint32_t outputRate, std::string* reason = nullptr);

// What ResampleWaveFile converts the samples of `input` into, when its reader found them (at
// least one byte of PCM samples, read whole): `converted` receives them with the output file's
// format. false, with the reason when given, when they cannot be converted.
bool ResampleSamples(const CWaveFile& input, uint32_t outputRate, CWaveFile& converted,
                     std::string* reason = nullptr);

// What ResampleWaveFile makes of the file that CWaveFile::WriteWaveFile has just written from
// `copy`'s format and samples, without reading the file back: its samples into `converted`.
// false when the file's conversion would fail or hold no samples, which ResampleWaveFile itself
// then has to find and tell.
bool ResampleWrittenCopy(const CWaveFile& copy, uint32_t outputRate, CWaveFile& converted);

}  // namespace audio
