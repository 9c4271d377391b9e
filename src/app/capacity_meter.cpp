/*
 * Shows how much of the flash chip the chosen recordings would fill, as a bar with a tooltip.
 * UpdateData(false) ends in this refresh, so the measurement is keyed on the recording paths and
 * the chip's last address and is repeated when one of them differs. The bar turns red when the
 * image does not fit.
 */
#include <QApplication>
#include <QProgressBar>

#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "image/siren_capacity.h"
#include "image/siren_image_layout.h"
#include "spi/flash_chips.h"

// The window names its controls and commands by the template's ids.
using namespace res::programmer;

namespace {

// Before any chip has answered, the window assumes the usual 2 MiB M25P16.
constexpr uint32_t kAssumedFlashBytes = 0x200000;
constexpr int kMeterSteps = 1000;

// The last address is one less than the size: 0x1FFFFF gives 2097152 bytes, shown as 2 MiB.
// Widening before the addition keeps 0xFFFFFFFF from wrapping to 0.
QString ChipText(uint32_t lastAddress) {
  const uint64_t bytes = uint64_t{lastAddress} + 1;
  const QString size = bytes >= 0x100000 ? CSirenProgrammerDlg::tr("%1 MiB").arg(bytes >> 20)
                                         : CSirenProgrammerDlg::tr("%1 KiB").arg(bytes >> 10);
  const spi::FlashChip* chip = spi::ChipOfSize(bytes);
  return chip ? QStringLiteral("%1 (%2)").arg(QString::fromLatin1(chip->name), size) : size;
}

}  // namespace

void CSirenProgrammerDlg::RefreshCapacity() {
  auto* bar = qobject_cast<QProgressBar*>(control(kCapacityMeter));
  const uint32_t lastAddress =
      m_link.flashLastAddress() != 0 ? m_link.flashLastAddress() : kAssumedFlashBytes - 1;
  if (bar == nullptr ||
      (lastAddress == m_measuredLastAddress && m_setup.m_strWavPath == m_measuredPaths)) {
    return;
  }
  m_measuredPaths = m_setup.m_strWavPath;
  m_measuredLastAddress = lastAddress;
  const image::CapacityUse use =
      image::MeasureCapacity(m_setup.m_strWavPath, m_strAppDir, lastAddress);

  // The header is left out of both figures, and room is at least 1 so that the division below
  // stays defined.
  const uint64_t room = lastAddress > image::kHeaderSize ? lastAddress - image::kHeaderSize : 1;
  const uint64_t used = use.imageBytes - image::kHeaderSize;
  bar->setRange(0, kMeterSteps);
  // Half the room gives 500 steps; an oversized image stops at 1000.
  bar->setValue(int(std::min<uint64_t>(kMeterSteps, used * kMeterSteps / room)));
  // Starting from the application's palette takes the red away again once the image fits.
  QPalette palette = QApplication::palette(bar);
  if (!use.fits()) palette.setColor(QPalette::Highlight, Qt::red);
  bar->setPalette(palette);

  QStringList tip;
  tip << tr("Recordings: %1 s of the %2 s a %3 chip holds")
             .arg(use.seconds(), 0, 'f', 1)
             .arg(use.capacitySeconds(), 0, 'f', 1)
             .arg(ChipText(lastAddress));
  tip << tr("Image: %L1 of %L2 bytes").arg(use.imageBytes).arg(uint64_t{lastAddress});
  if (!use.fits()) tip << tr("Too big for the flash chip: shorten or remove a recording.");
  if (!use.unmeasured.empty()) {
    QStringList numbers;
    for (int number : use.unmeasured) numbers << QString::number(number);
    tip << tr("Not counted, cannot be read: Message %1").arg(numbers.join(QStringLiteral(", ")));
  }
  bar->setToolTip(tip.join(QLatin1Char('\n')));
}
