/*
 * Opens the preview of a slot's message and the dialog that speaks text into a recording. Both
 * preview menus end in OnPreview, which prepares the message through m_measures, refreshes the
 * loudness labels and hands the samples to a window of their own. The slot previewed last is kept
 * in m_nLastSlot and passed to the speech dialog when it starts.
 */
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenu>

#include "app/preview_window.h"
#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "app/speak_text_dialog.h"
#include "audio/speech_synthesis.h"
#include "image/message_preview.h"

using namespace res::programmer;

// Tools > Preview > Message N and a path box's own context menu, with Preview added.
void CSirenProgrammerDlg::ConnectPreview() {
  for (int number = 1; number <= image::kSlotCount; ++number) {
    const int slot = image::SlotOfDisplayNumber(number);
    // Without a menu action for this number, the path box still gets its context menu.
    if (QAction* action = command(kPreviewMessage1 + number - 1)) {
      connect(action, &QAction::triggered, this, [this, slot] { OnPreview(slot); });
    }
    auto* edit = qobject_cast<QLineEdit*>(control(kSlotControls[slot].edit));
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this,
            [this, edit, slot, number](const QPoint& at) {
              // The caller owns the standard menu. exec() blocks until it closes, so the pointer
              // deletes it only after the choice was handled.
              std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
              menu->addSeparator();
              QAction* preview = menu->addAction(tr("Pre&view Message %1").arg(number));
              preview->setEnabled(!edit->text().isEmpty());
              connect(preview, &QAction::triggered, this, [this, slot] { OnPreview(slot); });
              menu->exec(edit->mapToGlobal(at));
            });
  }
}

void CSirenProgrammerDlg::OnPreview(int slot) {
  // While a flow holds the link, the request is dropped without a message.
  if (m_link.InUse()) return;
  // Brings the boxes' contents into the members first, since the path tested below comes from
  // m_setup.
  UpdateData(true);
  m_nLastSlot = slot;
  const int number = image::DisplayNumber(slot);
  if (m_setup.m_strWavPath[slot].empty()) {
    m_prompter->ShowMessage(
        {tr("Choose a recording for Message %1 first.").arg(number).toStdString(), "",
         ui::Icon::Information});
    return;
  }
  // Converting a long recording takes a moment.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto preview = m_measures.Preview(ProgramInputs(), slot, *m_prompter);
  // Restored before the early return, so that a failed preview does not leave the wait cursor on.
  QApplication::restoreOverrideCursor();
  if (!preview) return;
  ShowSounds();
  // No pointer is kept: the window deletes itself on closing, and show() does not block, so
  // several can be open together.
  auto* window = new PreviewWindow(number, std::move(*preview), SoundOutput(), this);
  window->show();
}

QAudioDevice CSirenProgrammerDlg::SoundOutput() const {
  return m_environment.soundOutput ? m_environment.soundOutput()
                                   : QMediaDevices::defaultAudioOutput();
}

// The voices are asked of the speech engine as the dialog opens; without any, the engine's
// reason is told and there is no dialog.
void CSirenProgrammerDlg::OnSpeakText() {
  UpdateData(true);
  std::string error;
  std::vector<audio::SpeechVoice> voices = audio::SpeechVoices(error);
  if (voices.empty()) {
    m_prompter->ShowMessage({error, "", ui::Icon::Stop});
    return;
  }
  SpeakTextDialog::Start start{std::move(voices), m_nLastSlot, {}, m_strWavDir, SoundOutput()};
  for (int s = 0; s < image::kSlotCount; ++s) {
    // A slot is offered as usable only if its path box is enabled at this moment.
    start.usable[s] = control(kSlotControls[s].edit)->isEnabled();
  }
  SpeakTextDialog dialog(
      std::move(start), *m_prompter,
      [this](int slot, const std::string& path) { PutRecording(slot, path); }, this);
  dialog.exec();
}
