/*
 * Reads a siren flash image back into its message table, sound and report texts. DecodeSirenImage
 * copies the header fields without judging them, so erased or odd values come through as they
 * stand. UnpackMessage and MessageLoudness then take those fields together with the same image
 * bytes, since the decoded header holds no samples.
 */
#include "image/siren_image_decoder.h"

#include <algorithm>

#include "base/text_format.h"
#include "image/siren_image_layout.h"
#include "image/siren_lists.h"

namespace image {
namespace {

uint32_t BigEndian24(const uint8_t* at) { return uint32_t(at[0]) << 16 | at[1] << 8 | at[2]; }

}  // namespace

std::optional<DecodedImage> DecodeSirenImage(std::span<const uint8_t> image) {
  // This one check covers every fixed offset read below, as the table, volumes and firmware window
  // all end by kHeaderSize.
  if (image.size() < kHeaderSize) return std::nullopt;
  DecodedImage decoded;
  decoded.length = image.size();
  for (int s = 0; s < kSlotCount; ++s) {
    const uint8_t* record = image.data() + kMessageTableOffset + kMessageRecordSize * s;
    DecodedMessage& message = decoded.messages[s];
    message.slot = s;
    message.lastSampleIndex = BigEndian24(record);
    message.startOffset = BigEndian24(record + 3);
    message.tone = record[6];
    message.beacon = record[7];
    message.repeatWord = uint16_t(record[8] << 8 | record[9]);
    message.volume = image[kVolumeOffset + s];
  }
  decoded.dipSwitch = image[kDipSwitchOffset];
  decoded.firmwareUpdate = image[kFirmwareUpdateOffset];
  for (size_t at = kFirmwareWindowOffset; at < kHeaderSize; ++at) {
    // The update byte lies inside the window but is reported on its own, so it does not count as
    // data here.
    if (at != kFirmwareUpdateOffset && image[at] != kErasedByte) {
      decoded.firmwareWindowHasData = true;
      break;
    }
  }
  return decoded;
}

std::vector<int16_t> UnpackMessage(std::span<const uint8_t> image, const DecodedMessage& message) {
  // Index 7 means 8 samples, (7 + 2) / 2 = 4 pairs; index 0 still gives one pair.
  const uint64_t pairs = (uint64_t(message.lastSampleIndex) + 2) / 2;
  std::vector<int16_t> samples;
  for (uint64_t pair = 0; pair < pairs; ++pair) {
    const uint64_t at = message.startOffset + 3 * pair;
    if (at + 3 > image.size()) break;
    // The middle byte holds the top four bits of both samples, the first in its low half: 00 88 00
    // gives 2048 twice.
    const unsigned first = image[at] | (image[at + 1] & 0x0F) << 8;
    const unsigned second = image[at + 2] | (image[at + 1] >> 4) << 8;
    // The range 0..4095 becomes -32768..32752, which fits 16 bits.
    samples.push_back(int16_t((int(first) - 2048) * 16));
    samples.push_back(int16_t((int(second) - 2048) * 16));
  }
  return samples;
}

std::array<audio::Loudness, kSlotCount> MessageLoudness(const DecodedImage& decoded,
                                                        std::span<const uint8_t> image) {
  std::array<audio::Loudness, kSlotCount> loudness;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const DecodedMessage& message = decoded.messages[slot];
    // Only slots before this one are searched, so a match is already measured; no match yields
    // slot itself.
    const int earlier = int(std::find_if(decoded.messages.begin(), decoded.messages.begin() + slot,
                                         [&message](const DecodedMessage& other) {
                                           return other.startOffset == message.startOffset &&
                                                  other.lastSampleIndex == message.lastSampleIndex;
                                         }) -
                            decoded.messages.begin());
    loudness[slot] = earlier < slot
                         ? loudness[earlier]
                         : audio::MeasureLoudness(UnpackMessage(image, message), kSirenSampleRate);
  }
  return loudness;
}

std::string DescribeRepeatWord(uint16_t word) {
  if (word == 0x0001) return "0x0001 (plays once)";
  // Must come before the high-bit test, which would call this word 1 cycle.
  if (word == 0x8001) return "0x8001 (tone 64 timing)";
  if (word & 0x8000)
    return base::Format("0x%04x (%u cycles of message and tone)", word, word & 0x7FFFu);
  return base::Format("0x%04x (unknown)", word);
}

std::string DescribeBeacon(uint8_t code) {
  const auto beacon = BeaconOfCode(code);
  if (!beacon) return base::Format("0x%02x (unknown)", code);
  return base::Format("0x%02x (%s)", code, std::string(kBeaconEntries[size_t(*beacon)]).c_str());
}

std::string DescribeVolume(uint8_t volume) {
  // Position 8 reads "2"; 9 and above, erased 0xFF included, are unknown.
  if (volume < kVolumeEntries.size()) return std::string(kVolumeEntries[volume]);
  return base::Format("0x%02x (unknown)", volume);
}

}  // namespace image
