/*
 * Builds the JSON form of the inspect report from an already decoded image and the bytes it came
 * from. Loudness is measured once for all messages, each slot becomes one object in screen order,
 * and the array is then wrapped with the facts about the whole file. Values that have a text form
 * carry both the number and the text.
 */
#include "cli/inspect_json.h"

#include <utility>

#include "audio/loudness.h"
#include "base/json.h"
#include "base/sha256.h"
#include "image/siren_image_decoder.h"
#include "image/siren_image_layout.h"
#include "image/slot_numbering.h"

namespace cli {
namespace {

// Milliseconds are finer than anyone hears; microseconds keep one sample (45 us) apart.
constexpr int kSecondsDecimals = 6;

// A measurement that does not exist becomes JSON null, so a script cannot mistake it for a real 0.
base::Json OrNull(const std::optional<double>& value) {
  if (!value) return nullptr;
  return *value;
}

base::Json Message(const image::DecodedMessage& m, const audio::Loudness& loudness) {
  // The builder writes 0 for a slot with nothing to play (see the image validation).
  const uint64_t samples = m.lastSampleIndex == 0 ? 0 : uint64_t(m.lastSampleIndex) + 1;
  // The count is one more than the last index: 22009 gives 22010 samples, which is 1 second at
  // 22010 samples/s. It is widened to 64 bits before the addition so the largest index cannot wrap
  // to 0.
  return {
      {"screen_number", image::DisplayNumber(m.slot)},
      {"slot", m.slot},
      {"start_offset", m.startOffset},
      {"last_sample_index", m.lastSampleIndex},
      {"samples", samples},
      {"seconds", double(samples) / image::kSirenSampleRate},
      {"tone", m.tone},
      {"beacon", m.beacon},
      {"beacon_text", image::DescribeBeacon(m.beacon)},
      {"repeat_word", m.repeatWord},
      {"repeat_word_text", image::DescribeRepeatWord(m.repeatWord)},
      {"volume", image::DescribeVolume(m.volume)},
      {"volume_code", m.volume},
      {"loudness_lufs", OrNull(loudness.lufs)},
      {"peak_dbfs", OrNull(loudness.peakDbfs)},
  };
}

}  // namespace

std::string InspectJson(const image::DecodedImage& decoded, std::span<const uint8_t> bytes) {
  base::Json messages = base::Json::array();
  const auto loudness = image::MessageLoudness(decoded, bytes);
  for (int shown = 1; shown <= image::kSlotCount; ++shown) {
    const int slot = image::SlotOfDisplayNumber(shown);
    messages.push_back(Message(decoded.messages[slot], loudness[slot]));
  }
  const base::Json document = {
      {"image_bytes", uint64_t(bytes.size())},   {"image_sha256", base::Sha256Hex(bytes)},
      {"sample_rate", image::kSirenSampleRate},  {"messages", std::move(messages)},
      {"dip_byte", decoded.dipSwitch},           {"dip_switch_32_tone", decoded.dipSwitch != 0},
      {"firmware_byte", decoded.firmwareUpdate}, {"firmware_window", decoded.firmwareWindowHasData},
  };
  // The decimals setting covers the whole document, so loudness and peak are written under it as
  // well as the seconds.
  return base::DumpJson(document, kSecondsDecimals) + "\n";
}

}  // namespace cli
