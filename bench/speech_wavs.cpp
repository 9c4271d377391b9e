// Writes the seven benchmark messages: speech-like stereo recordings at 44100 samples/s, 16-bit,
// stored as broadcast WAV files ('fmt ', then a 602-byte 'bext' chunk, then 'data'), the way a
// studio or a field recorder hands voice messages over.
//
// The sound is a small source-filter voice: a glottal pulse train at a gliding pitch through
// three formant resonators for the vowels, filtered noise for the fricatives, pauses between
// words and a low noise floor, so the resampler sees a full, changing spectrum rather than a
// single tone. The output depends only on the message number, never on the clock.
//
// Usage: bench-speech-wavs FOLDER
// Prints one line per file: its path, a tab, and its length in seconds.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Lengths of the seven messages in seconds: 125 s together, which at the siren's 22010
// samples/s and 1.5 bytes per sample fills a 4 MiB chip almost to the end.
constexpr std::array<double, 7> kSeconds = {12.5, 15.0, 17.5, 18.0, 19.0, 20.0, 23.0};

// xorshift64*: the same numbers on every platform and library.
class Random {
 public:
  explicit Random(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1Dull;
  }
  double Uniform(double low, double high) {
    return low + (high - low) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
  }
  double Noise() { return Uniform(-1.0, 1.0); }

 private:
  uint64_t m_state;
};

// Two-pole resonator at a centre frequency and bandwidth, unity gain at the centre.
class Resonator {
 public:
  void Tune(double frequency, double bandwidth) {
    const double r = std::exp(-kPi * bandwidth / kRate);
    const double theta = 2.0 * kPi * frequency / kRate;
    m_b1 = 2.0 * r * std::cos(theta);
    m_b2 = -r * r;
    m_gain = (1.0 - r) * std::sqrt(1.0 - 2.0 * r * std::cos(2.0 * theta) + r * r);
  }
  double Step(double x) {
    const double y = m_gain * x + m_b1 * m_y1 + m_b2 * m_y2;
    m_y2 = m_y1;
    m_y1 = y;
    return y;
  }

 private:
  double m_b1 = 0, m_b2 = 0, m_gain = 0, m_y1 = 0, m_y2 = 0;
};

struct Vowel {
  double f1, f2, f3;
};
constexpr std::array<Vowel, 6> kVowels = {{{730, 1090, 2440},
                                           {270, 2290, 3010},
                                           {300, 870, 2240},
                                           {530, 1840, 2480},
                                           {570, 840, 2410},
                                           {660, 1720, 2410}}};

// One voice; Render appends a syllable, a pause or a fricative to the mono signal.
class Voice {
 public:
  explicit Voice(uint64_t seed) : m_random(seed), m_pitch(m_random.Uniform(95, 210)) {}

  void Syllable(std::vector<double>& out, size_t length) {
    if (m_random.Uniform(0, 1) < 0.4) Fricative(out, size_t(m_random.Uniform(0.04, 0.12) * kRate));
    const Vowel from = kVowels[m_random.Next() % kVowels.size()];
    const Vowel to = kVowels[m_random.Next() % kVowels.size()];
    const double startPitch = m_pitch * m_random.Uniform(0.9, 1.2);
    const double endPitch = m_pitch * m_random.Uniform(0.75, 1.05);
    for (size_t i = 0; i < length; ++i) {
      const double t = double(i) / double(length);
      if (i % 64 == 0) {  // formants move slowly; retuning every 1.5 ms is plenty
        m_formants[0].Tune(from.f1 + (to.f1 - from.f1) * t, 90);
        m_formants[1].Tune(from.f2 + (to.f2 - from.f2) * t, 110);
        m_formants[2].Tune(from.f3 + (to.f3 - from.f3) * t, 170);
      }
      const double pitch = startPitch + (endPitch - startPitch) * t;
      m_phase += pitch / kRate;
      // A glottal pulse: a short raised-cosine opening once per period, plus breath noise.
      double source = 0.0;
      if (m_phase >= 1.0) m_phase -= 1.0;
      if (m_phase < 0.35) source = 0.5 - 0.5 * std::cos(2.0 * kPi * m_phase / 0.35);
      source = source - 0.175 + 0.04 * m_random.Noise();
      const double voiced = m_formants[0].Step(source) + 0.6 * m_formants[1].Step(source) +
                            0.3 * m_formants[2].Step(source);
      const double envelope = std::sin(kPi * t) * (0.8 + 0.2 * std::sin(2 * kPi * 5.5 * t));
      out.push_back(envelope * voiced);
    }
  }

  void Fricative(std::vector<double>& out, size_t length) {
    m_hiss.Tune(m_random.Uniform(3000, 6500), m_random.Uniform(800, 2500));
    for (size_t i = 0; i < length; ++i) {
      const double t = double(i) / double(length);
      out.push_back(0.25 * std::sin(kPi * t) * m_hiss.Step(m_random.Noise()));
    }
  }

  void Pause(std::vector<double>& out, size_t length) { out.insert(out.end(), length, 0.0); }

  Random& random() { return m_random; }

 private:
  Random m_random;
  double m_pitch;
  double m_phase = 0.0;
  std::array<Resonator, 3> m_formants;
  Resonator m_hiss;
};

std::vector<double> SpeechLike(uint64_t seed, size_t frames) {
  Voice voice(seed);
  std::vector<double> mono;
  mono.reserve(frames + kRate);
  while (mono.size() < frames) {
    const int syllables = 1 + int(voice.random().Next() % 4);
    for (int s = 0; s < syllables; ++s) {
      voice.Syllable(mono, size_t(voice.random().Uniform(0.12, 0.30) * kRate));
    }
    voice.Pause(mono, size_t(voice.random().Uniform(0.08, 0.45) * kRate));
  }
  mono.resize(frames);
  double peak = 1e-9;
  for (double v : mono) peak = std::max(peak, std::abs(v));
  for (double& v : mono) v /= peak;
  return mono;
}

int16_t ToSample(double v) { return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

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
  Random floor(seed ^ 0xF100Dull);
  constexpr size_t kDelay = 12;
  for (size_t i = 0; i < mono.size(); ++i) {
    const double left = 0.7 * mono[i] + 0.002 * floor.Noise();
    const double delayed = i >= kDelay ? mono[i - kDelay] : 0.0;
    const double right = 0.55 * delayed + 0.002 * floor.Noise();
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
    const std::string bytes = bench::WaveFile(message, bench::SpeechLike(seed, frames), seed);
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
