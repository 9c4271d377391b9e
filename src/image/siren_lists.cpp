/*
 * Translates list positions into tone texts and tone bytes, finds the position of a beacon code,
 * and checks a whole set-up against the lists.
 */
#include "image/siren_lists.h"

#include <string>

namespace image {
namespace {

constexpr bool ToneListReadsNone(int position) {
  return position == 0 || position == 43 || position == 45 || position == 48;
}

// Built on first use and kept until the program ends, so the views ToneEntry hands out stay valid.
const std::array<std::string, kToneCount>& ToneEntries() {
  static const auto entries = [] {
    std::array<std::string, kToneCount> list;
    for (int i = 0; i < kToneCount; ++i)
      list[i] = ToneListReadsNone(i) ? "None" : std::to_string(i);
    return list;
  }();
  return entries;
}

bool InList(int position, size_t size) { return position >= 0 && size_t(position) < size; }

}  // namespace

std::string_view ToneEntry(int position) {
  return InList(position, kToneCount) ? std::string_view(ToneEntries()[position]) : "";
}

// The position must already lie in the list: nothing is checked here, and -1 would be cut to 255.
uint8_t ToneByte(int position) {
  // Tone 47 is listed but the siren has no such tone.
  if (ToneListReadsNone(position) || position == 47) return 0;
  return uint8_t(position);
}

std::optional<int> BeaconOfCode(uint8_t code) {
  for (size_t i = 0; i < kBeaconCodes.size(); ++i) {
    if (kBeaconCodes[i] == code) return int(i);
  }
  return std::nullopt;
}

std::optional<int> FirstMessageWithoutListChoice(const SirenSetup& setup) {
  for (int shown = 1; shown <= kSlotCount; ++shown) {
    // Message 1 is slot 6, so that slot is checked first and slot 0 second.
    const int s = image::SlotOfDisplayNumber(shown);
    if (!InList(setup.m_nTone[s], kToneCount) || !InList(setup.m_nBeacon[s], kBeaconCodes.size()) ||
        !InList(setup.m_nVolume[s], kVolumeEntries.size())) {
      return shown;
    }
  }
  return std::nullopt;
}

}  // namespace image
