#pragma once

namespace image {

// A siren holds seven messages. Slots are indexed 0..6 in the order the flash table, the
// settings and the configuration file use; the window shows slots 0..5 as "Message 2".."Message 7"
// and slot 6 as "Message 1".
inline constexpr int kSlotCount = 7;

constexpr int DisplayNumber(int slot) { return slot == 6 ? 1 : slot + 2; }
constexpr int SlotOfDisplayNumber(int displayNumber) {
  return displayNumber == 1 ? 6 : displayNumber - 2;
}

}  // namespace image
