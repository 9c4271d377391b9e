// Writes the seven benchmark messages: speech-like stereo recordings at 44100 samples/s, 16-bit,
// stored as broadcast WAV files ('fmt ', then a 602-byte 'bext' chunk, then 'data'), the way a
// studio or a field recorder hands voice messages over.
//
// The sound is the benchmarks' synthetic voice (synthetic_speech.h), recorded by two
// microphones; the output depends only on the message number, never on the clock.
//
// Usage: bench-speech-wavs FOLDER
// Prints one line per file: its path, a tab, and its length in seconds.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "synthetic_speech.h"

namespace bench {
namespace {

constexpr int kRate = 44100;

// Lengths of the seven messages in seconds: 125 s together, which at the siren's 22010
// samples/s and 1.5 bytes per sample fills a 4 MiB chip almost to the end.
constexpr std::array<double, 7> kSeconds = {12.5, 15.0, 17.5, 18.0, 19.0, 20.0, 23.0};

void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8 & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The broadcast extension chunk, version 2 without coding history: 602 bytes.
std::string BroadcastExtension(int message) {
  std::string bext(602, '\0');
  const std::string description = "Benchmark voice message " + std::to_string(message);
  bext.replace(0, description.size(), description);  // Description, 256 bytes
  bext.replace(256, 6, "Halvon");                    // Originator, 32 bytes
  bext.replace(288, 9, "BENCH0001");                 // OriginatorReference, 32 bytes
  bext.replace(320, 10, "2024-01-01");               // OriginationDate
  bext.replace(330, 8, "12:00:00");                  // OriginationTime
  bext[346] = 2;                                     // Version, after the 8-byte TimeReference
  return bext;
}

std::string WaveFile(int message, const std::vector<double>& mono, uint64_t seed) {
  const uint32_t dataSize = uint32_t(mono.size() * 4);
  const std::string bext = BroadcastExtension(message);
  std::string file;
  file.reserve(12 + 24 + 8 + bext.size() + 8 + dataSize);
  file += "RIFF";
  Put32(file, uint32_t(4 + 24 + 8 + bext.size() + 8 + dataSize));
  file += "WAVE";
  file += "fmt ";
  Put32(file, 16);
  Put16(file, 1);          // PCM
  Put16(file, 2);          // stereo
  Put32(file, kRate);      // frames per second
  Put32(file, kRate * 4);  // bytes per second
  Put16(file, 4);          // bytes per frame
  Put16(file, 16);         // bits per sample
  file += "bext";
  Put32(file, uint32_t(bext.size()));
  file += bext;
  file += "data";
  Put32(file, dataSize);
  // The right channel is the left one a little later and quieter, with its own noise floor,
  // as from a second microphone; both channels carry a floor so that pauses are not digital zero.
  NoiseFloor floor(seed);
  constexpr size_t kDelay = 12;
  for (size_t i = 0; i < mono.size(); ++i) {
    const double left = floor.Over(0.7 * mono[i]);
    const double delayed = i >= kDelay ? mono[i - kDelay] : 0.0;
    const double right = floor.Over(0.55 * delayed);
    Put16(file, uint16_t(ToSample(left)));
    Put16(file, uint16_t(ToSample(right)));
  }
  return file;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  for (size_t m = 0; m < bench::kSeconds.size(); ++m) {
    const int message = int(m) + 1;
    const uint64_t seed = 1000 + m;
    const size_t frames = size_t(bench::kSeconds[m] * bench::kRate);
    const std::string bytes =
        bench::WaveFile(message, bench::SpeechLike(seed, frames, bench::kRate), seed);
    const std::string path = folder + "/message" + std::to_string(message) + ".wav";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
      std::perror(path.c_str());
      return 1;
    }
    std::printf("%s\t%.3f\n", path.c_str(), double(frames) / bench::kRate);
  }
  return 0;
}
