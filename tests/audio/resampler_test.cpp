/*
 * Checks the conversion of PCM sound to 16-bit samples at another rate: output length, passband,
 * aliasing, sample widths, channel choice and refusals. Test signals start as signed sample
 * values, are turned into WAV-style bytes by Encode, and reach the resampler as a view of those
 * bytes. Resample unwraps the result, and Middle cuts off the edges where levels or steady values
 * are compared. The signals are computed or seeded, so a failure can be repeated.
 */
#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSirenRate = 22010;

// Signed sample values of one width, interleaved frame by frame.
using Samples = std::vector<int32_t>;

struct Pcm {
  std::vector<uint8_t> bytes;
  int bits = 16;
  int channels = 1;
  uint32_t rate = 44100;

  // The view borrows the bytes, so it must not outlive this object or a change in the vector's
  // size.
  audio::PcmView View() const { return {bytes.data(), bytes.size(), bits, channels, rate}; }
};

// Little-endian bytes as a WAV 'data' chunk holds them; 8-bit samples are stored offset by 128.
Pcm Encode(const Samples& samples, int bits, int channels, uint32_t rate) {
  Pcm pcm{{}, bits, channels, rate};
  for (int32_t sample : samples) {
    // The cast keeps the two's complement pattern of negative values: -5 at 16 bits becomes
    // 0xFFFFFFFB, of which the loop writes FB, then FF. At 8 bits -128 becomes 0 and silence
    // becomes 128.
    const uint32_t raw = static_cast<uint32_t>(bits == 8 ? sample + 128 : sample);
    for (int byte = 0; byte < bits / 8; ++byte) pcm.bytes.push_back(uint8_t(raw >> (8 * byte)));
  }
  return pcm;
}

// A full-scale fraction as the nearest sample value of the given width.
int32_t Quantise(double value, int bits) {
  const double full = std::ldexp(1.0, bits - 1);
  // Positive full scale has no sample value: 1.0 at 16 bits gives 32768 and is held at 32767. The
  // clamp comes before the cast because at 32 bits the unclamped 2147483648 does not fit the
  // result type.
  return static_cast<int32_t>(std::clamp(std::llround(value * full), static_cast<long long>(-full),
                                         static_cast<long long>(full - 1)));
}

Samples Sine(double frequency, uint32_t rate, size_t frames, double amplitude, int bits) {
  Samples samples(frames);
  for (size_t i = 0; i < frames; ++i) {
    samples[i] =
        Quantise(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate), bits);
  }
  return samples;
}

// The count is of samples, not frames, so stereo callers pass twice the frames. Values span the
// whole 16-bit range.
Samples Noise(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int32_t> distribution(-32768, 32767);
  Samples samples(count);
  for (int32_t& sample : samples) sample = distribution(generator);
  return samples;
}

// Needs at least one channel, and the others as long as the first, whose length sets the number of
// frames.
Samples Interleave(const std::vector<Samples>& channels) {
  Samples frames;
  for (size_t i = 0; i < channels[0].size(); ++i) {
    for (const Samples& channel : channels) frames.push_back(channel[i]);
  }
  return frames;
}

std::vector<int16_t> Resample(const Pcm& pcm, uint32_t outputRate = kSirenRate) {
  const auto result = audio::ResamplePcm(pcm.View(), outputRate);
  EXPECT_TRUE(result.has_value());
  return result.value_or(std::vector<int16_t>{});
}

// The middle half, away from the edges where the filter sees the signal start and stop.
std::vector<int16_t> Middle(const std::vector<int16_t>& samples) {
  return {samples.begin() + samples.size() / 4, samples.end() - samples.size() / 4};
}

// Level in decibels relative to one sample step, not to full scale. The input must not be empty,
// since the mean divides by its size.
double RmsDb(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (int16_t sample : samples) sum += double(sample) * sample;
  return 10 * std::log10(sum / samples.size());
}

// Looks only at the length both have, so a difference in length has to be checked apart.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(Resampler, OutputLengthIsTheRoundedDuration) {
  // 2800 frames at 8000 Hz end on exactly half an output sample (7703.5): a rounding tie.
  for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 44100u, 48000u}) {
    for (size_t frames :
         {size_t{1}, size_t{2}, size_t{5}, size_t{1000}, size_t{2800}, size_t{44101}}) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(frames) + " frames, " +
                     std::to_string(channels) + " channels");
        const Pcm pcm = Encode(Noise(frames * channels, 1), 16, channels, rate);
        // Rounding is done on frames, before multiplying by the channels, so stereo comes out in
        // whole frames. llround takes the tie 7703.5 up to 7704, and a single frame at 48000 Hz,
        // 0.46 of an output frame, is expected to give nothing.
        const size_t expected = std::llround(double(frames) * kSirenRate / rate) * channels;
        EXPECT_EQ(Resample(pcm).size(), expected);
      }
    }
  }
}

TEST(Resampler, RepeatsExactlyAndPassesEqualRatesUnchanged) {
  const Samples noise = Noise(2 * 5000, 2);
  const Pcm fromCd = Encode(noise, 16, 2, 44100);
  EXPECT_EQ(Resample(fromCd), Resample(fromCd));

  const Pcm atSirenRate = Encode(noise, 16, 2, kSirenRate);
  const std::vector<int16_t> same(noise.begin(), noise.end());
  EXPECT_EQ(Resample(atSirenRate), same);
}

TEST(Resampler, KeepsThePassbandAndRemovesWhatLiesAboveTheNewNyquist) {
  const double amplitude = std::pow(10.0, -6.0 / 20);
  // A sine's RMS is its peak divided by the square root of two: a peak of 16423 gives about 11613,
  // or 81.3 dB.
  const double expectedDb = 20 * std::log10(amplitude * 32768 / std::sqrt(2.0));
  for (double frequency : {1000.0, 9000.0}) {
    SCOPED_TRACE(std::to_string(frequency) + " Hz");
    const Pcm tone = Encode(Sine(frequency, 44100, 44100, amplitude, 16), 16, 1, 44100);
    EXPECT_NEAR(RmsDb(Middle(Resample(tone))), expectedDb, 0.1);
  }

  // 12 kHz cannot exist at 22010 Hz (Nyquist 11005 Hz); it must not fold back to 10010 Hz.
  const Pcm tooHigh = Encode(Sine(12000, 44100, 44100, amplitude, 16), 16, 1, 44100);
  // At most 3 against a peak of 16423 puts what remains about 75 dB down.
  for (int16_t sample : Middle(Resample(tooHigh))) ASSERT_LT(std::abs(sample), 4);
}

TEST(Resampler, AllSampleWidthsGiveTheSameSignal) {
  const double amplitude = std::pow(10.0, -6.0 / 20);
  const auto sine = [&](int bits) {
    return Encode(Sine(1000, 44100, 4410, amplitude, bits), bits, 1, 44100);
  };
  const std::vector<int16_t> reference = Resample(sine(16));
  EXPECT_LE(MaxDifference(Resample(sine(24)), reference), 1);
  EXPECT_LE(MaxDifference(Resample(sine(32)), reference), 1);
  EXPECT_LE(MaxDifference(Resample(sine(8)), reference), 256);  // one 8-bit step
  EXPECT_EQ(Resample(sine(8)).size(), reference.size());

  // A steady level shows how each width is read: offset, sign, and the bits below 16 bits.
  struct Level {
    const char* name;
    int bits;
    int32_t value;
    int16_t expected;
  };
  // Three quarters of a step tells rounding from cutting off: at 24 bits, 0xC0 is 192 of the 256
  // that make one 16-bit step. Flooring would turn +0.75 into 0, and truncating toward zero would
  // turn -0.75 into 0, so the two signs together rule out both.
  const Level levels[] = {
      {"8-bit silence", 8, 0, 0},
      {"8-bit one step above silence", 8, 1, 256},
      {"16-bit negative", 16, -5, -5},
      {"24-bit three quarters of a 16-bit step", 24, 0xC0, 1},
      {"24-bit minus three quarters of a 16-bit step", 24, -0xC0, -1},
      {"24-bit most negative", 24, -0x800000, -32768},
      {"32-bit three quarters of a 16-bit step", 32, 0xC000, 1},
      {"32-bit minus three quarters of a 16-bit step", 32, -0xC000, -1},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.name);
    const std::vector<int16_t> output =
        Resample(Encode(Samples(4410, level.value), level.bits, 1, 44100));
    for (int16_t sample : Middle(output)) ASSERT_EQ(sample, level.expected);
  }

  // Silence stays silence to the last sample, edges included.
  const std::vector<int16_t> silence = Resample(Encode(Samples(4410, 0), 8, 1, 44100));
  EXPECT_EQ(silence, std::vector<int16_t>(silence.size(), 0));
}

TEST(Resampler, StereoKeepsItsChannelsAndMoreChannelsGiveTheFirst) {
  const Samples sine = Sine(1000, 44100, 4410, 0.5, 16);
  const Samples loud = Noise(4410, 3);
  const std::vector<int16_t> mono = Resample(Encode(sine, 16, 1, 44100));

  const std::vector<int16_t> stereo =
      Resample(Encode(Interleave({sine, Samples(4410, 0)}), 16, 2, 44100));
  ASSERT_EQ(stereo.size(), 2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) {
    ASSERT_EQ(stereo[2 * i], mono[i]) << "left, frame " << i;
    ASSERT_EQ(stereo[2 * i + 1], 0) << "right, frame " << i;
  }

  // The extra channels carry loud noise, so mixing them in or picking the wrong one would break
  // the equality with mono.
  EXPECT_EQ(Resample(Encode(Interleave({sine, loud, loud}), 16, 3, 44100)), mono);
  EXPECT_EQ(audio::ResampledChannelCount(1), 1);
  EXPECT_EQ(audio::ResampledChannelCount(2), 2);
  EXPECT_EQ(audio::ResampledChannelCount(3), 1);
}

TEST(Resampler, RefusesWhatCannotBeConverted) {
  const Pcm good = Encode(Noise(100, 4), 16, 1, 44100);
  struct Case {
    const char* name;
    audio::PcmView input;
    uint32_t outputRate;
  };
  const auto with = [&](auto change) {
    // Changes a copy of the view; its data pointer still leads to the bytes of good, which has to
    // outlive the cases.
    audio::PcmView view = good.View();
    change(view);
    return view;
  };
  const Case cases[] = {
      {"zero input rate", with([](auto& v) { v.sampleRate = 0; }), kSirenRate},
      {"zero output rate", good.View(), 0},
      {"zero channels", with([](auto& v) { v.channels = 0; }), kSirenRate},
      {"negative channels", with([](auto& v) { v.channels = -2; }), kSirenRate},
      {"12-bit samples", with([](auto& v) { v.bitsPerSample = 12; }), kSirenRate},
      {"no data behind a length", with([](auto& v) { v.data = nullptr; }), kSirenRate},
      {"input rate far below the output rate", with([](auto& v) { v.sampleRate = 85; }),
       kSirenRate},
      {"input rate far above the output rate",
       with([](auto& v) { v.sampleRate = kSirenRate * 257; }), kSirenRate},
      {"output rate far above the input rate", good.View(), 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(audio::ResamplePcm(c.input, c.outputRate).has_value()) << c.name;
  }

  // The ratio of the rates is what is limited: 22010 / 86 is 255.9 and passes, while 85 above
  // gives 258.9 and is refused.
  EXPECT_TRUE(audio::ResamplePcm(with([](auto& v) { v.sampleRate = 86; }), kSirenRate));

  // Within the rate limit, but the result would exceed the frame limit.
  const Pcm longAtLowRate{std::vector<uint8_t>(2 * 1'049'000), 16, 1, 86};
  // 1,049,000 mono frames of two bytes each would become about 268.5 million output frames.
  EXPECT_FALSE(audio::ResamplePcm(longAtLowRate.View(), kSirenRate).has_value());
}

// Into a buffer of the caller's: asked once for the whole result, and not at all for an input
// that cannot be converted.
TEST(Resampler, IntoACallersBufferGivesTheSameSamples) {
  const Pcm stereo = Encode(Noise(2 * 3000, 6), 16, 2, 44100);
  const std::vector<int16_t> expected = Resample(stereo);
  std::vector<int16_t> buffer;
  int asked = 0;
  // The count is in samples across both channels, not frames. The result is written through the
  // returned pointer, so the buffer must not change size before the call ends.
  const auto into = [&](size_t count) {
    ++asked;
    buffer.assign(count, 0x5A5A);  // stale contents are overwritten
    return buffer.data();
  };
  ASSERT_TRUE(audio::ResamplePcmInto(stereo.View(), kSirenRate, into));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(buffer, expected);

  asked = 0;
  audio::PcmView twelveBit = stereo.View();
  twelveBit.bitsPerSample = 12;
  EXPECT_FALSE(audio::ResamplePcmInto(twelveBit, kSirenRate, into));
  EXPECT_EQ(asked, 0);
}

TEST(Resampler, NoWholeFrameGivesAnEmptyResultAndPartialFramesAreIgnored) {
  for (size_t length : {size_t{0}, size_t{3}}) {
    // A 16-bit stereo frame takes four bytes, so neither length holds one. That counts as success
    // with no samples, unlike a null pointer with a length, which is refused.
    const Pcm tooShort{std::vector<uint8_t>(length, 0x55), 16, 2, 44100};
    const auto result = audio::ResamplePcm(tooShort.View(), kSirenRate);
    ASSERT_TRUE(result.has_value()) << length << " bytes";
    EXPECT_TRUE(result->empty()) << length << " bytes";
  }

  Pcm withTail = Encode(Noise(1000, 5), 16, 1, 44100);
  const std::vector<int16_t> whole = Resample(withTail);
  withTail.bytes.push_back(0x7F);
  EXPECT_EQ(Resample(withTail), whole);
}

}  // namespace
