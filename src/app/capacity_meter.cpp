/*
 * Keeps the flash usage bar and its tool tip in step with the chosen recordings. A refresh
 * compares the current inputs with those of the last count, measures the image again if one
 * differs, takes off the trimmed part and then sets bar, colour and tip from the same figures.
 */
#include <QApplication>
#include <QProgressBar>

#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "audio/wave_file.h"
#include "image/siren_capacity.h"
#include "image/siren_image_layout.h"
#include "spi/flash_chips.h"
#include "ui/qt/translation.h"

// The window names its controls and commands by the template's ids.
using namespace res::programmer;

namespace {

// Before any chip has answered, the window assumes the usual 2 MiB M25P16.
constexpr uint32_t kAssumedFlashBytes = 0x200000;
// The 64-bit byte counts are scaled to thousandths, since the bar takes only int values.
constexpr int kMeterSteps = 1000;

// Takes the last address, not the size: 0x1FFFFF gives 0x200000 bytes, "2 MiB". Widening before
// the + 1 keeps 0xFFFFFFFF from wrapping to 0.
QString ChipText(uint32_t lastAddress) {
  const uint64_t bytes = uint64_t{lastAddress} + 1;
  const QString size = bytes >= 0x100000 ? CSirenProgrammerDlg::tr("%1 MiB").arg(bytes >> 20)
                                         : CSirenProgrammerDlg::tr("%1 KiB").arg(bytes >> 10);
  const spi::FlashChip* chip = spi::ChipOfSize(bytes);
  return chip ? QStringLiteral("%1 (%2)").arg(QString::fromLatin1(chip->name), size) : size;
}

uint64_t PackedBytes(uint64_t sirenSamples) {
  return audio::PackedMessageBytes(sirenSamples, image::kSirenSampleRate, image::kSirenSampleRate);
}

// What Trim Silence takes off the messages the bar counts: each distinct recording once, as
// the image holds it once.
struct Trimming {
  uint64_t samples = 0;
  uint64_t bytes = 0;
};
Trimming TrimmingOf(const image::CapacityUse& use,
                    const std::array<std::string, image::kSlotCount>& paths,
                    const std::array<std::optional<MessageMeasure>, image::kSlotCount>& measures) {
  Trimming trimming;
  for (int s = 0; s < image::kSlotCount; ++s) {
    // The unmeasured list holds the numbers shown, not slots, hence the conversion.
    const bool counted = std::find(use.unmeasured.begin(), use.unmeasured.end(),
                                   image::DisplayNumber(s)) == use.unmeasured.end();
    // A path used in slots 0 and 3 is counted at slot 0 only.
    if (!measures[s] || !counted || image::FirstSlotWithPath(paths, s) != s) continue;
    const MessageMeasure& measure = *measures[s];
    // Also keeps the unsigned subtraction below from wrapping.
    if (measure.samples >= measure.untrimmedSamples) continue;
    trimming.samples += measure.untrimmedSamples - measure.samples;
    trimming.bytes += PackedBytes(measure.untrimmedSamples) - PackedBytes(measure.samples);
  }
  return trimming;
}

}  // namespace

// The bar counts the recordings from their headers, read again only when a path, the chip or a
// message's measure changes; with Trim Silence, less what the trimming takes off the messages
// measured so far. Its tool tip gives the loudness of every message measured.
void CSirenProgrammerDlg::RefreshCapacity() {
  auto* bar = qobject_cast<QProgressBar*>(control(kCapacityMeter));
  // Zero stands for no known chip; the assumed size then gives last address 0x1FFFFF.
  const uint32_t lastAddress =
      m_link.flashLastAddress() != 0 ? m_link.flashLastAddress() : kAssumedFlashBytes - 1;
  const bool trimming = m_bTrimSilence != 0;
  if (bar == nullptr ||
      (lastAddress == m_measuredLastAddress && m_setup.m_strWavPath == m_measuredPaths &&
       m_slotMeasures == m_countedMeasures && trimming == m_countedTrimming)) {
    return;
  }
  // Every input compared above must be stored here, or the early return would never be taken again
  // or would miss a change.
  m_measuredPaths = m_setup.m_strWavPath;
  m_measuredLastAddress = lastAddress;
  m_countedMeasures = m_slotMeasures;
  m_countedTrimming = trimming;
  image::CapacityUse use = image::MeasureCapacity(m_setup.m_strWavPath, m_strAppDir, lastAddress);
  Trimming trimmed;
  if (trimming) {
    trimmed = TrimmingOf(use, m_setup.m_strWavPath, m_slotMeasures);
    // Capped, as these unsigned totals would wrap if more were taken off than was counted.
    use.samples -= std::min(trimmed.samples, use.samples);
    // The header always remains, so the subtraction for the used bytes cannot go below zero on
    // this account.
    use.imageBytes -= std::min(trimmed.bytes, use.imageBytes - image::kHeaderSize);
  }

  // At least 1, because it is the divisor below.
  const uint64_t room = lastAddress > image::kHeaderSize ? lastAddress - image::kHeaderSize : 1;
  const uint64_t used = use.imageBytes - image::kHeaderSize;
  bar->setRange(0, kMeterSteps);
  // Multiplies before dividing to keep the fraction: half the room gives 500. An oversized image
  // stops at 1000.
  bar->setValue(int(std::min<uint64_t>(kMeterSteps, used * kMeterSteps / room)));
  // Starts from the application's palette each time, so the red goes once the image fits again.
  QPalette palette = QApplication::palette(bar);
  if (!use.fits()) palette.setColor(QPalette::Highlight, Qt::red);
  bar->setPalette(palette);

  QStringList tip;
  tip << tr("Recordings: %1 s of the %2 s a %3 chip holds")
             .arg(use.seconds(), 0, 'f', 1)
             .arg(use.capacitySeconds(), 0, 'f', 1)
             .arg(ChipText(lastAddress));
  tip << tr("Image: %L1 of %L2 bytes").arg(use.imageBytes).arg(uint64_t{lastAddress});
  if (trimming) {
    tip << tr("Trim Silence saves %1 s, %L2 bytes")
               .arg(double(trimmed.samples) / image::kSirenSampleRate, 0, 'f', 1)
               .arg(trimmed.bytes);
  }
  if (!use.fits()) tip << tr("Too big for the flash chip: shorten or remove a recording.");
  if (!use.unmeasured.empty()) {
    QStringList numbers;
    for (int number : use.unmeasured) numbers << QString::number(number);
    tip << tr("Not counted, cannot be read: Message %1").arg(numbers.join(QStringLiteral(", ")));
  }
  // Goes by the number shown, so Message 1, which is slot 6, comes first.
  for (int number = 1; number <= image::kSlotCount; ++number) {
    const auto& measure = m_slotMeasures[image::SlotOfDisplayNumber(number)];
    if (measure && measure->sound.loudness) {
      tip << tr("Message %1: %2")
                 .arg(number)
                 .arg(ui::Translated(audio::LoudnessText(*measure->sound.loudness)));
    }
  }
  bar->setToolTip(tip.join(QLatin1Char('\n')));
}
