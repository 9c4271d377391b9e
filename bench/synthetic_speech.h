#pragma once

// The benchmarks' voice messages: a small source-filter voice, a glottal pulse train at a gliding
// pitch through three formant resonators for the vowels, filtered noise for the fricatives,
// pauses between words, and a low noise floor added per microphone. The resampler sees a full,
// changing spectrum rather than a single tone, and the sound depends only on the seed and the
// sample rate, never on the clock or the platform.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline constexpr double kPi = 3.14159265358979323846;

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
  void Tune(double frequency, double bandwidth, double rate) {
    const double r = std::exp(-kPi * bandwidth / rate);
    const double theta = 2.0 * kPi * frequency / rate;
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
inline constexpr std::array<Vowel, 6> kVowels = {{{730, 1090, 2440},
                                                  {270, 2290, 3010},
                                                  {300, 870, 2240},
                                                  {530, 1840, 2480},
                                                  {570, 840, 2410},
                                                  {660, 1720, 2410}}};

// One voice at one sample rate; each call appends a syllable, a fricative or a pause to the
// mono signal.
class Voice {
 public:
  Voice(uint64_t seed, double rate)
      : m_random(seed), m_rate(rate), m_pitch(m_random.Uniform(95, 210)) {}

  void Syllable(std::vector<double>& out, size_t length) {
    if (m_random.Uniform(0, 1) < 0.4) Fricative(out, size_t(m_random.Uniform(0.04, 0.12) * m_rate));
    const Vowel from = kVowels[m_random.Next() % kVowels.size()];
    const Vowel to = kVowels[m_random.Next() % kVowels.size()];
    const double startPitch = m_pitch * m_random.Uniform(0.9, 1.2);
    const double endPitch = m_pitch * m_random.Uniform(0.75, 1.05);
    for (size_t i = 0; i < length; ++i) {
      const double t = double(i) / double(length);
      if (i % 64 == 0) {  // formants move slowly; retuning every 64 samples (1.5 ms) is plenty
        m_formants[0].Tune(from.f1 + (to.f1 - from.f1) * t, 90, m_rate);
        m_formants[1].Tune(from.f2 + (to.f2 - from.f2) * t, 110, m_rate);
        m_formants[2].Tune(from.f3 + (to.f3 - from.f3) * t, 170, m_rate);
      }
      const double pitch = startPitch + (endPitch - startPitch) * t;
      m_phase += pitch / m_rate;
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
    // The bandwidth is drawn first: the order the numbers are drawn in is part of the sound.
    const double bandwidth = m_random.Uniform(800, 2500);
    const double centre = m_random.Uniform(3000, 6500);
    m_hiss.Tune(centre, bandwidth, m_rate);
    for (size_t i = 0; i < length; ++i) {
      const double t = double(i) / double(length);
      out.push_back(0.25 * std::sin(kPi * t) * m_hiss.Step(m_random.Noise()));
    }
  }

  void Pause(std::vector<double>& out, size_t length) { out.insert(out.end(), length, 0.0); }

  Random& random() { return m_random; }

 private:
  Random m_random;
  double m_rate;
  double m_pitch;
  double m_phase = 0.0;
  std::array<Resonator, 3> m_formants;
  Resonator m_hiss;
};

// `frames` samples of one voice speaking words of one to four syllables with pauses between
// them, scaled so that the loudest sample is at full scale (1.0).
inline std::vector<double> SpeechLike(uint64_t seed, size_t frames, double rate) {
  Voice voice(seed, rate);
  std::vector<double> mono;
  mono.reserve(frames + size_t(rate));
  while (mono.size() < frames) {
    const int syllables = 1 + int(voice.random().Next() % 4);
    for (int s = 0; s < syllables; ++s) {
      voice.Syllable(mono, size_t(voice.random().Uniform(0.12, 0.30) * rate));
    }
    voice.Pause(mono, size_t(voice.random().Uniform(0.08, 0.45) * rate));
  }
  mono.resize(frames);
  double peak = 1e-9;
  for (double v : mono) peak = std::max(peak, std::abs(v));
  for (double& v : mono) v /= peak;
  return mono;
}

// A microphone's own noise, added to every sample it records, so that pauses are not digital
// zero. Its numbers come from the message's seed, apart from the voice's.
class NoiseFloor {
 public:
  explicit NoiseFloor(uint64_t seed) : m_random(seed ^ 0xF100Dull) {}
  double Over(double sound) { return sound + 0.002 * m_random.Noise(); }

 private:
  Random m_random;
};

inline int16_t ToSample(double v) {
  return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

}  // namespace bench
