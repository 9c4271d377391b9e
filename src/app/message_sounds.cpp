#include <QAction>
#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <numeric>

#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "audio/loudness_match.h"
#include "audio/silence_trim.h"
#include "ui/qt/translation.h"

// The window names its controls and commands by the template's ids.
using namespace res::programmer;

image::SoundChoices CSirenProgrammerDlg::SoundChoices() const {
  image::SoundChoices choices;
  if (m_bMatchLoudness != 0) choices.matchLufs = m_dLoudnessTarget;
  choices.trimSilence = m_bTrimSilence != 0;
  return choices;
}

// A first measure of seven long recordings takes a moment: the pointer says so. While a flow
// holds the link (a Program run may be using the work folder) the measure waits for its end.
void CSirenProgrammerDlg::MeasureMessages(std::span<const int> chosen) {
  if (m_link.InUse()) {
    m_measureWaiting = true;
    ShowSounds();
    return;
  }
  const image::PreparationInputs inputs = ProgramInputs();
  const bool preparing = std::any_of(chosen.begin(), chosen.end(), [&](int slot) {
    return m_measures.NeedsPreparing(inputs, slot);
  });
  if (preparing) QApplication::setOverrideCursor(Qt::WaitCursor);
  for (const int slot : chosen) m_measures.Measure(inputs, slot);
  if (preparing) QApplication::restoreOverrideCursor();
  ShowSounds();
}

void CSirenProgrammerDlg::MeasureAllMessages() {
  std::array<int, image::kSlotCount> every;
  std::iota(every.begin(), every.end(), 0);
  MeasureMessages(every);
}

void CSirenProgrammerDlg::ShowSounds() {
  const image::PreparationInputs inputs = ProgramInputs();
  for (int s = 0; s < image::kSlotCount; ++s) {
    m_slotMeasures[s] = m_measures.Known(inputs, s);
    const auto& loudness = m_slotMeasures[s] ? m_slotMeasures[s]->sound.loudness : std::nullopt;
    m_strLoudness[s] = loudness ? audio::LoudnessText(*loudness) : std::string();
    // Shown at once, while a path is typed too: the other controls are left as they are.
    qobject_cast<QLabel*>(control(kSlotControls[s].loudness))
        ->setText(ui::Translated(m_strLoudness[s]));
  }
  RefreshCapacity();
}

void CSirenProgrammerDlg::ShowSoundChoiceTips() {
  const QString target = tr("Match Loudness brings every message to %1 LUFS, its peak kept at or "
                            "below %2 dBFS.")
                             .arg(m_dLoudnessTarget, 0, 'f', 1)
                             .arg(audio::kMatchPeakDbfs, 0, 'f', 1);
  const QString labels =
      tr("Integrated loudness (EBU R128) and peak of the message as the siren will hold it.") +
      QLatin1Char('\n') + target;
  for (const SlotControls& ids : kSlotControls) control(ids.loudness)->setToolTip(labels);
  command(kMatchLoudness)->setStatusTip(target);
  command(kTrimSilence)
      ->setStatusTip(tr("Trim Silence cuts what leads in and out of every message quieter than "
                        "%1 dBFS down to %2 s.")
                         .arg(audio::kSilenceDbfs, 0, 'f', 0)
                         .arg(audio::kKeptSilenceSeconds, 0, 'f', 1));
}
