#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace audio {

// Where a WAV file goes.
enum class WaveDestination {
  // A temporary file of the program's own, in its work folder: created readable by the user
  // only, and never through a symbolic link put in its place.
  WorkFile,
  // A file the user asked for: written whole or not at all (see base::FileOutput).
  Output,
};

// Writes a plain RIFF/WAVE file: one 'fmt ' chunk holding `format`, one 'data' chunk holding
// `samples`, each followed by a pad byte when its size is odd. Returns false, with the path and
// the system's reason in error when given, when the file cannot be created or a write fails; a
// failed work file is removed, a failed output leaves the old file as it was.
bool WritePlainWave(const std::string& path, std::span<const uint8_t> format,
                    std::span<const uint8_t> samples,
                    WaveDestination destination = WaveDestination::WorkFile,
                    std::string* error = nullptr);

}  // namespace audio
