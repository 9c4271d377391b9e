// The optional treatment of the voice messages before they are rounded to the siren's 12 bits,
// and what a run tells of each message's sound.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/loudness.h"
#include "audio/wave_file.h"
#include "image/slot_numbering.h"
#include "ui/prompter.h"

namespace image {

// What the user chose for every message; none of it by default, and then every image is as it
// always was.
struct SoundChoices {
  std::optional<double> matchLufs;  // Match Loudness: the target integrated loudness
  bool trimSilence = false;         // Trim Silence

  bool any() const { return matchLufs.has_value() || trimSilence; }
  bool operator==(const SoundChoices&) const = default;
};

// The target Match Loudness starts with: loud enough for a warning, with room below the peak
// limit for most speech.
inline constexpr double kDefaultLoudnessTarget = -16.0;
// The targets it takes: from very quiet to as loud as speech gets under the peak limit.
inline constexpr double kLowestLoudnessTarget = -40.0;
inline constexpr double kHighestLoudnessTarget = -5.0;

// What became of one message: its loudness as the siren will hold it (resampled, treated and
// rounded to 12 bits), the seconds Trim Silence cut, and, where the peak limit kept it below the
// target, the loudness it reached.
struct MessageSound {
  std::optional<audio::Loudness> loudness;  // none for a slot without a message
  double trimmedSeconds = 0;
  std::optional<double> limitedLufs;

  bool operator==(const MessageSound&) const = default;
};
using SlotSounds = std::array<MessageSound, kSlotCount>;

// Trim Silence on a message of 16-bit mono samples, in place: the silence at its ends cut to a
// short pause. The seconds cut.
double TrimWave(audio::CWaveFile& wave);
// The loudness Match Loudness brings to the target: of a message's 16-bit mono samples, cut as
// Trim Silence cuts them when asked. Shows nothing; may run on a thread of its own.
audio::Loudness MeasureForMatch(std::span<const uint8_t> pcm16, uint32_t rate, bool trimSilence);
// Match Loudness on a message of 16-bit mono samples measured as `measured`, in place: one gain
// that brings it to targetLufs, peak limited, rounding it to 12 bits. The loudness it reached
// when the limit kept it below the target; a message without a loudness is left as it is.
std::optional<double> MatchWave(audio::CWaveFile& wave, const audio::Loudness& measured,
                                double targetLufs);
// Names every message the peak limit kept below the target, in one notice (no warning), in the
// order the window shows them: "Message 2 reaches -19.4 LUFS; louder would clip.".
void TellHeldBack(const SlotSounds& sounds, ui::Prompter& prompter);

// The samples of a buffer of 16-bit little-endian PCM.
std::vector<int16_t> SamplesOf(std::span<const uint8_t> bytes);

}  // namespace image
