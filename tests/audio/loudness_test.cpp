// Loudness as EBU R128 measures it, bringing a message to a target loudness under a peak
// limit, and cutting the silence at a message's ends.
#include "audio/loudness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "audio/loudness_match.h"
#include "audio/loudness_queue.h"
#include "audio/silence_trim.h"

namespace {

constexpr uint32_t kRate = 22010;
constexpr double kPi = 3.14159265358979323846;

// A sine of the given peak level (dBFS) and frequency, `seconds` long.
std::vector<int16_t> Sine(double peakDbfs, double hertz, double seconds, uint32_t rate = kRate) {
  const double amplitude = 32768.0 * std::pow(10.0, peakDbfs / 20.0);
  std::vector<int16_t> samples(size_t(seconds * rate));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = int16_t(std::lround(amplitude * std::sin(2 * kPi * hertz * double(i) / rate)));
  }
  return samples;
}

// A 1 kHz sine reads 3.01 dB below its peak on a mono meter, the K-weighting being flat there;
// the standard's own meters must agree within 0.1 LU on steady tones.
TEST(Loudness, SteadyTonesReadAsTheStandardSays) {
  for (const double peak : {-1.0, -10.0, -20.0, -33.0}) {
    SCOPED_TRACE(peak);
    const audio::Loudness loudness = audio::MeasureLoudness(Sine(peak, 1000, 10), kRate);
    ASSERT_TRUE(loudness.lufs.has_value());
    EXPECT_NEAR(*loudness.lufs, peak - 3.01, 0.1);
    ASSERT_TRUE(loudness.peakDbfs.has_value());
    EXPECT_NEAR(*loudness.peakDbfs, peak, 0.01);
  }
  // Two tones 10 dB apart, one after the other: the relative gate leaves out neither, so the
  // energy average lies between them, nearer the louder.
  std::vector<int16_t> both = Sine(-20, 1000, 10);
  const std::vector<int16_t> quieter = Sine(-30, 1000, 10);
  both.insert(both.end(), quieter.begin(), quieter.end());
  EXPECT_NEAR(*audio::MeasureLoudness(both, kRate).lufs,
              10 * std::log10((std::pow(10, -2.301) + std::pow(10, -3.301)) / 2), 0.1);
}

TEST(Loudness, SilenceAndShortMessagesHaveNoLoudness) {
  const audio::Loudness silent = audio::MeasureLoudness(std::vector<int16_t>(kRate, 0), kRate);
  EXPECT_FALSE(silent.lufs);
  EXPECT_FALSE(silent.peakDbfs);
  EXPECT_EQ(audio::LoudnessText(silent), "silent");
  // Shorter than one 400 ms gating block.
  const audio::Loudness brief = audio::MeasureLoudness(Sine(-6, 1000, 0.3), kRate);
  EXPECT_FALSE(brief.lufs);
  ASSERT_TRUE(brief.peakDbfs);
  EXPECT_EQ(audio::LoudnessText(brief), "silent or too short to measure, peak -6.0 dBFS");
  EXPECT_EQ(audio::LoudnessText({-18.34, -1.25}), "-18.3 LUFS, peak -1.2 dBFS");
  // A full-scale negative sample is 0 dBFS.
  EXPECT_DOUBLE_EQ(*audio::MeasureLoudness(std::vector<int16_t>{0, -32768}, kRate).peakDbfs, 0.0);
}

// ApplyGain rounds to the siren's 12 bits exactly as the rounding of the read-back samples does,
// so that the samples are rounded once: at gain 1 it is that rounding, for every sample value.
TEST(LoudnessMatch, ApplyingAGainRoundsAsTheTwelveBitRoundingDoes) {
  std::vector<int16_t> every;
  for (int value = -32768; value <= 32767; ++value) every.push_back(int16_t(value));
  std::vector<int16_t> rounded = every;
  audio::ApplyGain(rounded, 1.0);
  for (size_t i = 0; i < every.size(); ++i) {
    const int value = every[i];
    const int expected = (value >= 32759 ? 32767 : value + 8) & ~0xF;
    ASSERT_EQ(rounded[i], expected) << value;
  }
  // Rounding again changes nothing; a loud gain saturates at the top and bottom levels.
  std::vector<int16_t> again = rounded;
  audio::ApplyGain(again, 1.0);
  EXPECT_EQ(again, rounded);
  std::vector<int16_t> extremes{30000, -30000};
  audio::ApplyGain(extremes, 4.0);
  EXPECT_EQ(extremes, (std::vector<int16_t>{32752, -32768}));
}

// A quiet message and a loud one come out at the target; one whose peak would pass -1 dBFS
// stops short of it, says what it reached, and its peak stays at or below -1 dBFS once rounded.
TEST(LoudnessMatch, BringsMessagesToTheTargetUnlessTheyWouldClip) {
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    bool limited;
  };
  // Speech-like: a tone whose level swings, so that its peak stands well above its loudness.
  std::vector<int16_t> peaky = Sine(-26, 1000, 6);
  const std::vector<int16_t> burst = Sine(-3, 1000, 0.05);
  std::copy(burst.begin(), burst.end(), peaky.begin() + kRate);
  const Case cases[] = {
      {"quiet", Sine(-35, 1000, 6), false},
      {"loud", Sine(-4, 500, 6), false},
      {"peaky", peaky, true},
  };
  constexpr double kTarget = -16.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const audio::Loudness measured = audio::MeasureLoudness(c.samples, kRate);
    const auto gain = audio::MatchGain(measured, kTarget);
    ASSERT_TRUE(gain.has_value());
    EXPECT_EQ(gain->limited, c.limited);
    std::vector<int16_t> matched = c.samples;
    audio::ApplyGain(matched, gain->factor);
    const audio::Loudness after = audio::MeasureLoudness(matched, kRate);
    EXPECT_NEAR(*after.lufs, gain->reachedLufs, 0.05);
    EXPECT_LE(*after.peakDbfs, audio::kMatchPeakDbfs);
    if (c.limited) {
      EXPECT_LT(gain->reachedLufs, kTarget - 1);
      EXPECT_GT(*after.peakDbfs, audio::kMatchPeakDbfs - 0.05)
          << "the limit is reached, not passed";
    } else {
      EXPECT_NEAR(*after.lufs, kTarget, 0.05);
    }
  }
  EXPECT_FALSE(
      audio::MatchGain(audio::MeasureLoudness(std::vector<int16_t>(kRate), kRate), kTarget));
}

// Leading and trailing silence is cut to 0.1 s; silence inside a message stays; a message that
// is silent all through keeps its first 0.1 s.
TEST(SilenceTrim, CutsTheEndsDownToATenthOfASecond) {
  constexpr uint32_t kTestRate = 1000;  // 0.1 s is 100 samples
  const auto message = [](size_t lead, size_t sound, size_t gap, size_t tail) {
    std::vector<int16_t> samples(lead, 0);
    samples.insert(samples.end(), sound, 3000);
    samples.insert(samples.end(), gap, 50);  // below -50 dBFS, but inside the message
    samples.insert(samples.end(), sound, -3000);
    samples.insert(samples.end(), tail, 0);
    return samples;
  };
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    size_t first, last;
  };
  const Case cases[] = {
      {"silence at both ends", message(500, 200, 300, 400), 400, 1300},
      {"silence at the start only", message(500, 200, 300, 0), 400, 1200},
      {"silence at the end only", message(0, 200, 300, 400), 0, 800},
      {"no silence", message(0, 200, 300, 0), 0, 700},
      {"ends shorter than the pause kept", message(60, 200, 300, 30), 0, 790},
      {"all silence", std::vector<int16_t>(1000, 20), 0, 100},
      {"nothing", {}, 0, 0},
  };
  for (const Case& c : cases) {
    const audio::KeptSamples kept = audio::TrimSilence(c.samples, kTestRate);
    EXPECT_EQ(kept.first, c.first) << c.name;
    EXPECT_EQ(kept.last, c.last) << c.name;
  }
  // The threshold: 103 of 32768 is below -50 dBFS, 104 above it.
  EXPECT_EQ(audio::TrimSilence(std::vector<int16_t>(1000, 103), kTestRate).last, 100u);
  EXPECT_EQ(audio::TrimSilence(std::vector<int16_t>(1000, -104), kTestRate).last, 1000u);
}

}  // namespace

namespace {

// Messages handed to the queue are measured on its thread, each as it would be on the caller's,
// and every one handed in is measured before the queue goes.
TEST(LoudnessQueue, MeasuresWhatIsHandedInAndFinishesItAll) {
  std::vector<std::vector<int16_t>> messages;
  for (int i = 0; i < 6; ++i) messages.push_back(Sine(-10.0 - 4 * i, 500 + 100 * i, 1.5));
  std::vector<std::shared_future<audio::Loudness>> results;
  {
    audio::LoudnessQueue queue;
    for (const auto& message : messages) {
      results.push_back(
          queue.Measure([&message] { return audio::MeasureLoudness(message, kRate); }));
    }
    EXPECT_EQ(results[2].get(), audio::MeasureLoudness(messages[2], kRate));
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    ASSERT_EQ(results[i].wait_for(std::chrono::seconds(0)), std::future_status::ready) << i;
    EXPECT_EQ(results[i].get(), audio::MeasureLoudness(messages[i], kRate)) << i;
  }
}

}  // namespace
