#include "image/message_sound.h"

#include "audio/loudness_match.h"
#include "audio/sample16.h"
#include "audio/silence_trim.h"
#include "base/text_format.h"

namespace image {

double TrimWave(audio::CWaveFile& wave) {
  const uint32_t rate = wave.format().samplesPerSec;
  if (rate == 0) return 0;
  const std::vector<int16_t> samples = SamplesOf(wave.data());
  const audio::KeptSamples kept = audio::TrimSilence(samples, rate);
  wave.SetSamples(wave.format(), wave.data().subspan(2 * kept.first, 2 * (kept.last - kept.first)));
  return double(samples.size() - (kept.last - kept.first)) / rate;
}

audio::Loudness MeasureForMatch(std::span<const uint8_t> pcm16, uint32_t rate, bool trimSilence) {
  if (!trimSilence) return audio::MeasurePcm16Loudness(pcm16, rate);
  const std::vector<int16_t> samples = SamplesOf(pcm16);
  const audio::KeptSamples kept = audio::TrimSilence(samples, rate);
  return audio::MeasureLoudness({samples.data() + kept.first, kept.last - kept.first}, rate);
}

std::optional<double> MatchWave(audio::CWaveFile& wave, const audio::Loudness& measured,
                                double targetLufs) {
  const auto gain = audio::MatchGain(measured, targetLufs);
  if (!gain) return std::nullopt;
  audio::ApplyGainPcm16(wave.mutableData(), gain->factor);
  if (!gain->limited) return std::nullopt;
  return gain->reachedLufs;
}

void TellHeldBack(const SlotSounds& sounds, ui::Prompter& prompter) {
  std::string lines;
  for (int shown = 1; shown <= kSlotCount; ++shown) {
    const auto& reached = sounds[SlotOfDisplayNumber(shown)].limitedLufs;
    if (!reached) continue;
    lines += (lines.empty() ? "" : "\n") +
             base::Format("Message %d reaches %.1f LUFS; louder would clip.", shown, *reached);
  }
  if (lines.empty()) return;
  ui::MessageBox notice = ui::InformationBox(lines);
  notice.icon = ui::Icon::Information;
  notice.notice = true;
  prompter.ShowMessage(notice);
}

std::vector<int16_t> SamplesOf(std::span<const uint8_t> bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = audio::LoadSample16(bytes.data() + 2 * i);
  return samples;
}

}  // namespace image
