/*
 * Measures mono 16-bit samples for integrated loudness, through libebur128, and for their highest
 * sample peak. Both entry points feed a Meter and read its result once at the end; either value
 * stays empty when it cannot be given.
 */
#include "audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "audio/sample16.h"
#include "base/text_format.h"

namespace audio {
namespace {

constexpr double kFullScale = 32768.0;

struct StateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// Takes the samples in pieces and tells their loudness at the end.
class Meter {
 public:
  // With a rate of 0 there is no library state: the peak is still found, but the loudness stays
  // empty.
  explicit Meter(uint32_t rate)
      : m_state(rate == 0 ? nullptr : ebur128_init(1, rate, EBUR128_MODE_I)) {}
  void Add(std::span<const int16_t> samples) {
    // Widened to int because the magnitude of -32768 does not fit in 16 bits.
    for (const int16_t sample : samples) m_peak = std::max(m_peak, std::abs(int(sample)));
    m_any = m_any || !samples.empty();
    // One failed piece keeps m_ok false for good, so a partial measurement is never reported as
    // loudness.
    m_ok =
        m_ok && m_state != nullptr &&
        ebur128_add_frames_short(m_state.get(), samples.data(), samples.size()) == EBUR128_SUCCESS;
  }
  Loudness Result() const {
    Loudness loudness;
    // A peak of 16384 gives 20 * log10(0.5), about -6.0 dBFS. Zero is left out because its
    // logarithm is not finite.
    if (m_peak > 0) loudness.peakDbfs = 20.0 * std::log10(m_peak / kFullScale);
    double lufs = -HUGE_VAL;
    // The library reports minus infinity when no block passes its gate, as with silence or very
    // short input.
    if (m_any && m_ok && ebur128_loudness_global(m_state.get(), &lufs) == EBUR128_SUCCESS &&
        std::isfinite(lufs)) {
      loudness.lufs = lufs;
    }
    return loudness;
  }

 private:
  std::unique_ptr<ebur128_state, StateDeleter> m_state;
  int m_peak = 0;
  bool m_any = false;
  bool m_ok = true;
};

}  // namespace

Loudness MeasureLoudness(std::span<const int16_t> samples, uint32_t rate) {
  Meter meter(rate);
  meter.Add(samples);
  return meter.Result();
}

Loudness MeasurePcm16Loudness(std::span<const uint8_t> pcm16, uint32_t rate) {
  // A piece at a time, so that measuring a message takes no copy of it.
  constexpr size_t kPiece = 4096;
  Meter meter(rate);
  std::array<int16_t, kPiece> piece;
  // Requiring two bytes per sample drops an odd last byte. 10000 bytes make 5000 samples, added as
  // pieces of 4096 and 904.
  for (size_t at = 0; at + 1 < pcm16.size();) {
    size_t count = 0;
    for (; count < kPiece && at + 1 < pcm16.size(); ++count, at += 2) {
      piece[count] = LoadSample16(pcm16.data() + at);
    }
    meter.Add({piece.data(), count});
  }
  return meter.Result();
}

std::string LoudnessText(const Loudness& loudness) {
  if (!loudness.peakDbfs) return "silent";
  const std::string peak = base::Format("peak %.1f dBFS", *loudness.peakDbfs);
  if (!loudness.lufs) return "silent or too short to measure, " + peak;
  return base::Format("%.1f LUFS, ", *loudness.lufs) + peak;
}

}  // namespace audio
