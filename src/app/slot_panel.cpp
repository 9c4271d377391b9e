#include <QGroupBox>
#include <QWidget>

#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "ui/file_dialogs.h"
#include "ui/qt/translation.h"

// The slot's Open button: choose a WAV file, remember its folder, show its path and measure it.
void CSirenProgrammerDlg::OnWavOpen(int slot) {
  m_nLastSlot = slot;
  const auto path = m_prompter->ChooseFile(ui::WavOpenDialog(m_strWavDir));
  if (path) PutRecording(slot, *path);
}

void CSirenProgrammerDlg::PutRecording(int slot, const std::string& path) {
  m_nLastSlot = slot;
  m_setup.m_strWavPath[slot] = path;
  m_strWavEdit[slot] = path;
  m_strWavDir = ui::FolderOf(path);
  UpdateData(false);
  MeasureMessages(std::array{slot});
}

// Typing into a slot's path box: the path Program uses is always what the box says. Its
// loudness shows only for a path measured before; the path is measured once it is finished.
void CSirenProgrammerDlg::OnWavEditChange(int slot) {
  if (m_updating) return;
  UpdateData(true);
  m_setup.m_strWavPath[slot] = m_strWavEdit[slot];
  m_nLastSlot = slot;
  ShowSounds();
}

void CSirenProgrammerDlg::EnableUpperSlots() {
  SetControlsEnabled(kUpperSlotControls.data(), int(kUpperSlotControls.size()), true);
}

void CSirenProgrammerDlg::DisableUpperSlots() {
  SetControlsEnabled(kUpperSlotControls.data(), int(kUpperSlotControls.size()), false);
  for (int s = 3; s <= 5; ++s) {
    m_setup.m_strWavPath[s].clear();
    m_strWavEdit[s].clear();
    m_setup.m_nBeacon[s] = 0;
    m_setup.m_nTone[s] = 0;
  }
}

void CSirenProgrammerDlg::ShowBeaconControls() {
  for (const SlotControls& ids : kSlotControls) {
    control(ids.beacon)->show();
    control(ids.beaconLabel)->show();
  }
}

void CSirenProgrammerDlg::HideBeaconControls() {
  for (const SlotControls& ids : kSlotControls) {
    control(ids.beacon)->hide();
    control(ids.beaconLabel)->hide();
  }
}

// The Siren Usage decides what the slots mean on the siren: their captions, whether slots 3 to
// 5 can be used, whether beacons can be chosen. A usage outside 0..3 changes nothing.
void CSirenProgrammerDlg::ApplyUsage() {
  if (m_nUsage >= 0 && m_nUsage <= 3) {
    for (int i = 0; i < image::kSlotCount; ++i) {
      qobject_cast<QGroupBox*>(control(kFirstGroupBox + i))
          ->setTitle(ui::Translated(kUsageCaptions[m_nUsage][i]));
    }
    if (m_nUsage == 3)
      DisableUpperSlots();
    else
      EnableUpperSlots();
    if (m_nUsage <= 1)
      ShowBeaconControls();
    else
      HideBeaconControls();
  }
  ShowSounds();
  UpdateData(false);
}
