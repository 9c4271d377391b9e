/*
 * Computes how a message repeats: index and rate give its duration, 3 seconds of tone are added,
 * and the tone's period divided by that sum gives the count.
 */
#include "image/repeat_word.h"

namespace image {
namespace {

constexpr double kToneCycleSeconds = 3.0;
constexpr double kTone49PeriodSeconds = 600.0;
constexpr double kTone50PeriodSeconds = 120.0;
constexpr uint16_t kRepeatFlag = 0x8000;

uint16_t CyclesIn(double periodSeconds, double cycleSeconds) {
  // Nearest whole count, halves upward; a cycle is at least 3 s, so the count fits.
  return uint16_t(periodSeconds / cycleSeconds + 0.5);
}

}  // namespace

uint16_t RepeatWord(uint8_t toneByte, uint32_t lastSampleIndex, uint32_t sampleRate) {
  // A zero rate must not be divided by. Duration 0 leaves the shortest cycle, 3 s, and the largest
  // count, 600 / 3 = 200.
  const double duration = (lastSampleIndex == 0 || sampleRate == 0)
                              ? 0.0
                              : double(lastSampleIndex) / double(sampleRate);
  const double cycle = duration + kToneCycleSeconds;
  switch (toneByte) {
    case 49:
      // Index 220100 at 22010 samples/s is 10 s, the cycle 13 s, and 600 / 13 = 46.15 gives 46, so
      // the word is 0x802E.
      return uint16_t(kRepeatFlag + CyclesIn(kTone49PeriodSeconds, cycle));
    case 50:
      return uint16_t(kRepeatFlag + CyclesIn(kTone50PeriodSeconds, cycle));
    case 64:
      return 0x8001;
    default:
      return 0x0001;
  }
}

}  // namespace image
