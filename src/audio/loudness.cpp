#include "audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "base/text_format.h"

namespace audio {
namespace {

constexpr double kFullScale = 32768.0;

struct StateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

}  // namespace

Loudness MeasureLoudness(std::span<const int16_t> samples, uint32_t rate) {
  Loudness loudness;
  int peak = 0;
  for (const int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
  if (peak > 0) loudness.peakDbfs = 20.0 * std::log10(peak / kFullScale);
  if (samples.empty() || rate == 0) return loudness;

  const std::unique_ptr<ebur128_state, StateDeleter> state(ebur128_init(1, rate, EBUR128_MODE_I));
  double lufs = -HUGE_VAL;
  if (state != nullptr &&
      ebur128_add_frames_short(state.get(), samples.data(), samples.size()) == EBUR128_SUCCESS &&
      ebur128_loudness_global(state.get(), &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) {
    loudness.lufs = lufs;
  }
  return loudness;
}

std::string LoudnessText(const Loudness& loudness) {
  if (!loudness.peakDbfs) return "silent";
  const std::string peak = base::Format("peak %.1f dBFS", *loudness.peakDbfs);
  if (!loudness.lufs) return "silent or too short to measure, " + peak;
  return base::Format("%.1f LUFS, ", *loudness.lufs) + peak;
}

}  // namespace audio
