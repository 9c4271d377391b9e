#include "image/message_sound.h"

#include "audio/loudness_match.h"
#include "audio/silence_trim.h"
#include "base/text_format.h"

namespace image {

MessageSound ShapeMessage(std::vector<int16_t>& samples, uint32_t rate, const SoundChoices& choices,
                          int messageNumber, ui::Prompter& prompter) {
  MessageSound sound;
  if (choices.trimSilence && rate != 0) {
    const audio::KeptSamples kept = audio::TrimSilence(samples, rate);
    sound.trimmedSeconds = double(samples.size() - (kept.last - kept.first)) / rate;
    samples.erase(samples.begin() + ptrdiff_t(kept.last), samples.end());
    samples.erase(samples.begin(), samples.begin() + ptrdiff_t(kept.first));
  }
  if (choices.matchLufs) {
    if (const auto gain =
            audio::MatchGain(audio::MeasureLoudness(samples, rate), *choices.matchLufs)) {
      audio::ApplyGain(samples, gain->factor);
      if (gain->limited) {
        sound.limitedLufs = gain->reachedLufs;
        ui::MessageBox notice = ui::InformationBox(base::Format(
            "Message %d reaches %.1f LUFS; louder would clip.", messageNumber, gain->reachedLufs));
        notice.icon = ui::Icon::Information;
        notice.notice = true;
        prompter.ShowMessage(notice);
      }
    }
  }
  return sound;
}

std::vector<int16_t> SamplesOf(std::span<const uint8_t> bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = int16_t(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

std::vector<uint8_t> BytesOf(std::span<const int16_t> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = uint8_t(uint16_t(samples[i]));
    bytes[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
  }
  return bytes;
}

}  // namespace image
