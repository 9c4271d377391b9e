#include "cli/inspect_json.h"

#include "base/json_writer.h"
#include "base/sha256.h"
#include "image/siren_image_layout.h"
#include "image/slot_numbering.h"

namespace cli {
namespace {

// Milliseconds are finer than anyone hears; microseconds keep one sample (45 us) apart.
constexpr int kSecondsDecimals = 6;

void WriteMessage(base::JsonWriter& json, const image::DecodedMessage& m) {
  const uint64_t samples = uint64_t(m.lastSampleIndex) + 1;
  json.BeginObject()
      .Key("screen_number")
      .Number(image::DisplayNumber(m.slot))
      .Key("slot")
      .Number(m.slot)
      .Key("start_offset")
      .Number(m.startOffset)
      .Key("last_sample_index")
      .Number(m.lastSampleIndex)
      .Key("samples")
      .Number(samples)
      .Key("seconds")
      .Fixed(double(samples) / image::kSirenSampleRate, kSecondsDecimals)
      .Key("tone")
      .Number(m.tone)
      .Key("beacon")
      .Number(m.beacon)
      .Key("beacon_text")
      .String(image::DescribeBeacon(m.beacon))
      .Key("repeat_word")
      .Number(m.repeatWord)
      .Key("repeat_word_text")
      .String(image::DescribeRepeatWord(m.repeatWord))
      .Key("volume")
      .Number(m.volume)
      .Key("volume_text")
      .String(image::DescribeVolume(m.volume))
      .EndObject();
}

}  // namespace

std::string InspectJson(const image::DecodedImage& decoded, std::span<const uint8_t> bytes) {
  base::JsonWriter json;
  json.BeginObject().Key("image_bytes").Number(uint64_t(bytes.size()));
  json.Key("sha256").String(base::Sha256Hex(bytes));
  json.Key("sample_rate").Number(image::kSirenSampleRate);
  json.Key("messages").BeginArray();
  for (int shown = 1; shown <= image::kSlotCount; ++shown) {
    WriteMessage(json, decoded.messages[image::SlotOfDisplayNumber(shown)]);
  }
  json.EndArray()
      .Key("dip_byte")
      .Number(decoded.dipSwitch)
      .Key("dip_switch_32_tone")
      .Bool(decoded.dipSwitch != 0)
      .Key("firmware_byte")
      .Number(decoded.firmwareUpdate)
      .Key("firmware_window")
      .String(decoded.firmwareWindowHasData ? "holds data" : "erased")
      .EndObject();
  return json.text() + "\n";
}

}  // namespace cli
