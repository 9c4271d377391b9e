#include "image/siren_image_validation.h"

#include "base/text_format.h"
#include "image/repeat_word.h"
#include "image/siren_image_layout.h"
#include "image/siren_lists.h"

namespace image {
namespace {

// The largest value of the 24-bit table fields, all ones as erased flash reads.
constexpr uint32_t kErased24 = 0xFFFFFF;

// The bytes a message's samples take: two 12-bit samples in three bytes, up to the last
// sample's pair. The builder writes 0 for a message too short to play (fewer than 7 samples),
// which may then hold no bytes at all.
uint64_t PackedBytes(const DecodedMessage& m) {
  return m.lastSampleIndex == 0 ? 0 : 3 * ((uint64_t(m.lastSampleIndex) + 2) / 2);
}

bool TableErased(const DecodedImage& decoded) {
  for (const auto& m : decoded.messages) {
    if (m.lastSampleIndex != kErased24 || m.startOffset != kErased24 || m.tone != kErasedByte ||
        m.beacon != kErasedByte || m.repeatWord != 0xFFFF) {
      return false;
    }
  }
  return true;
}

// Tones 49 and 50 count the cycles of message and tone that fit their period: the most for a
// message of no length, down to none for one longer than the period. Every other tone has one
// fixed word.
bool RepeatWordFitsTone(uint8_t tone, uint16_t word) {
  const uint16_t most = RepeatWord(tone, 0, kSirenSampleRate);
  const uint16_t fewest = RepeatWord(tone, kErased24, 1);
  return word >= fewest && word <= most;
}

std::optional<std::string> WhyNotMessage(const DecodedMessage& m, size_t fileBytes) {
  const int shown = image::DisplayNumber(m.slot);
  if (m.startOffset < kHeaderSize) {
    return base::Format("Message %d starts at offset %u, inside the %zu-byte header", shown,
                        m.startOffset, kHeaderSize);
  }
  if (m.startOffset > fileBytes) {
    return base::Format("Message %d starts at offset %u, past the end of the %zu-byte file", shown,
                        m.startOffset, fileBytes);
  }
  if (m.startOffset + PackedBytes(m) > fileBytes) {
    return base::Format(
        "the samples of Message %d (last sample index %u from offset %u) run past the end of "
        "the %zu-byte file",
        shown, m.lastSampleIndex, m.startOffset, fileBytes);
  }
  // Samples are stored in whole pairs, so the last index is odd; below 7 samples it is 0.
  if (m.lastSampleIndex != 0 && (m.lastSampleIndex < 7 || m.lastSampleIndex % 2 == 0)) {
    return base::Format(
        "Message %d has last sample index %u, neither 0 nor an odd number from 7 up", shown,
        m.lastSampleIndex);
  }
  if (m.tone >= kToneCount) {
    return base::Format("Message %d has tone %u; the tones end at %d", shown, m.tone,
                        kToneCount - 1);
  }
  if (!BeaconOfCode(m.beacon)) {
    return base::Format("Message %d has beacon byte 0x%02x, none of 0x%02x, 0x%02x, 0x%02x, 0x%02x",
                        shown, m.beacon, kBeaconCodes[0], kBeaconCodes[1], kBeaconCodes[2],
                        kBeaconCodes[3]);
  }
  if (!RepeatWordFitsTone(m.tone, m.repeatWord)) {
    return base::Format("Message %d has repeat word 0x%04x, which tone %u never has", shown,
                        m.repeatWord, m.tone);
  }
  if (m.volume >= kVolumeEntries.size()) {
    return base::Format(
        "Message %d has volume byte %u; the volumes go from 0 (\"10\") to %zu (\"2\")", shown,
        m.volume, kVolumeEntries.size() - 1);
  }
  return std::nullopt;
}

}  // namespace

// The DIP switch byte and the firmware-update byte are not judged: the builder writes the DIP
// switch line of a configuration file as it reads it (any number, cut to a byte), and the
// firmware file may put any value into the update byte, which lies inside its window.
std::optional<std::string> WhyNotASirenImage(const DecodedImage& decoded) {
  if (TableErased(decoded)) return "its message table is erased, as on a siren never programmed";
  for (int shown = 1; shown <= kSlotCount; ++shown) {
    const auto why = WhyNotMessage(decoded.messages[SlotOfDisplayNumber(shown)], decoded.length);
    if (why) return why;
  }
  // Messages with one start offset share their samples; any others lie apart.
  for (int shown = 1; shown <= kSlotCount; ++shown) {
    const DecodedMessage& a = decoded.messages[SlotOfDisplayNumber(shown)];
    for (int later = shown + 1; later <= kSlotCount; ++later) {
      const DecodedMessage& b = decoded.messages[SlotOfDisplayNumber(later)];
      if (a.startOffset != b.startOffset && a.startOffset < b.startOffset + PackedBytes(b) &&
          b.startOffset < a.startOffset + PackedBytes(a)) {
        return base::Format("the samples of Messages %d and %d overlap (offsets %u and %u)", shown,
                            later, a.startOffset, b.startOffset);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> WhyNotAnImageToWrite(std::span<const uint8_t> file) {
  const auto decoded = DecodeSirenImage(file);
  if (!decoded) {
    return base::Format("it holds %zu bytes, fewer than the %zu of a siren image header",
                        file.size(), kHeaderSize);
  }
  if (TableErased(*decoded)) return std::nullopt;
  return WhyNotASirenImage(*decoded);
}

}  // namespace image
