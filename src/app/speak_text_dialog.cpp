/*
 * Builds the Speak Text dialog from its template and turns the typed text into a WAV recording for
 * a message slot. Preview and Save both get their samples from Spoken, which keeps the last
 * result, so saving what was just heard does not run the engine again. Save then writes the file
 * and passes its path to the callback the window supplied.
 */
#include "app/speak_text_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "programmer_ids.h"
#include "ui/file_dialogs.h"
#include "ui/qt/art.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/translation.h"

using namespace res::programmer;

SpeakTextDialog::SpeakTextDialog(Start start, ui::Prompter& prompter, PutRecording putRecording,
                                 QWidget* parent)
    : QDialog(parent),
      m_prompter(prompter),
      m_putRecording(std::move(putRecording)),
      m_wavFolder(std::move(start.wavFolder)),
      m_player(std::move(start.output)) {
  const res::DialogTemplate& dialog = res::kProgrammerSpeakText;
  setWindowTitle(ui::Translated(dialog.caption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout holds the window at the size of the client area, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* client = new QWidget(this);
  layout->addWidget(client);
  m_controls = std::make_unique<ui::BuiltDialog>(dialog, client, ui::ArtImage);

  auto* voices = m_controls->as<QComboBox>(kSpeechVoice);
  // Each entry shows language and name but carries the language alone as its data, which is what
  // Voice returns and the engine is given.
  for (const audio::SpeechVoice& voice : start.voices) {
    voices->addItem(QStringLiteral("%1 - %2").arg(QString::fromStdString(voice.language),
                                                  QString::fromStdString(voice.name)),
                    QString::fromStdString(voice.language));
  }
  // findData gives -1 when the default voice is not in the list. The default then goes in as typed
  // text, so Voice still returns it.
  voices->setCurrentIndex(voices->findData(QString::fromLatin1(audio::kDefaultSpeechVoice)));
  if (voices->currentIndex() < 0)
    voices->setEditText(QString::fromLatin1(audio::kDefaultSpeechVoice));

  auto* speed = m_controls->as<QSpinBox>(kSpeechSpeed);
  speed->setRange(audio::kMinWordsPerMinute, audio::kMaxWordsPerMinute);
  speed->setValue(audio::kDefaultWordsPerMinute);

  // The messages in the order shown; those the Siren Usage leaves unavailable cannot be chosen.
  auto* messages = m_controls->as<QComboBox>(kSpeechSlot);
  for (int number = 1; number <= image::kSlotCount; ++number) {
    // The slot index travels as item data because it differs from the row: "Message 1" is row 0
    // but slot 6.
    const int slot = image::SlotOfDisplayNumber(number);
    messages->addItem(tr("Message %1").arg(number), slot);
    if (!start.usable[slot]) {
      qobject_cast<QStandardItemModel*>(messages->model())->item(number - 1)->setEnabled(false);
    }
  }
  messages->setCurrentIndex(messages->findData(start.slot));

  connect(m_controls->as<QAbstractButton>(kSpeechPreview), &QAbstractButton::clicked, this,
          &SpeakTextDialog::Preview);
  connect(m_controls->as<QAbstractButton>(kSpeechSave), &QAbstractButton::clicked, this,
          &SpeakTextDialog::Save);
  connect(m_controls->as<QAbstractButton>(kSpeechClose), &QAbstractButton::clicked, this,
          &QDialog::reject);
  connect(&m_player, &SamplePlayer::changed, this,
          [this] { m_controls->as<QLabel>(kSpeechSound)->setText(m_player.state()); });
  m_controls->control(kSpeechText)->setFocus();
}

// Defined here, where ui::BuiltDialog is a complete type, because the header only declares it and
// the unique_ptr must be able to delete it.
SpeakTextDialog::~SpeakTextDialog() = default;

QWidget* SpeakTextDialog::control(int id) const { return m_controls->control(id); }

std::string SpeakTextDialog::Voice() const {
  const auto* voices = m_controls->as<QComboBox>(kSpeechVoice);
  const int index = voices->currentIndex();
  // Typing in the box can leave the index on the entry chosen before, so the index counts only
  // while the text still matches that entry. Otherwise the trimmed text itself is taken as the
  // voice.
  if (index >= 0 && voices->currentText() == voices->itemText(index)) {
    return voices->itemData(index).toString().toStdString();
  }
  return voices->currentText().trimmed().toStdString();
}

int SpeakTextDialog::Slot() const {
  return m_controls->as<QComboBox>(kSpeechSlot)->currentData().toInt();
}

// The returned pointer refers into m_spoken and holds only until a later call speaks a changed
// text, voice or speed.
const std::vector<int16_t>* SpeakTextDialog::Spoken() {
  Speech wanted{m_controls->as<QPlainTextEdit>(kSpeechText)->toPlainText().toStdString(), Voice(),
                m_controls->as<QSpinBox>(kSpeechSpeed)->value()};
  if (m_spoken && m_spoken->text == wanted.text && m_spoken->voice == wanted.voice &&
      m_spoken->wordsPerMinute == wanted.wordsPerMinute) {
    return &m_spoken->samples;
  }
  // The old speech goes first, so after a failure nothing outdated is kept and the next call tries
  // the engine again.
  m_spoken.reset();
  std::string error;
  audio::SpeechFailure failure = audio::SpeechFailure::EngineFault;
  // A long text takes the engine a moment.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto samples =
      audio::SpeakText(wanted.text, wanted.voice, wanted.wordsPerMinute, error, &failure);
  // Restored before any message box opens, so the box does not appear under the wait cursor.
  QApplication::restoreOverrideCursor();
  if (!samples) {
    m_prompter.ShowMessage(
        {error, "",
         failure == audio::SpeechFailure::EngineFault ? ui::Icon::Stop : ui::Icon::Exclamation});
    return nullptr;
  }
  wanted.samples = std::move(*samples);
  m_spoken = std::move(wanted);
  return &m_spoken->samples;
}

void SpeakTextDialog::Preview() {
  // Playback ends before Spoken, which may discard the samples played last.
  m_player.Stop();
  if (const auto* samples = Spoken()) m_player.Play(*samples, audio::kSpeechSampleRate);
}

bool SpeakTextDialog::Save() {
  m_player.Stop();
  // Speaking comes before the file dialog, so a text the engine refuses never leads to a question
  // about where to save it. Cancelling the file dialog keeps the speech for another try.
  const auto* samples = Spoken();
  if (samples == nullptr) return false;
  const auto path = m_prompter.ChooseFile(ui::WavSaveDialog(m_wavFolder));
  if (!path || path->empty()) return false;
  std::string error;
  if (!audio::WriteSpeechWav(*path, *samples, error)) {
    m_prompter.ShowMessage({error, "", ui::Icon::Exclamation});
    return false;
  }
  // Reached only after a successful write, so a failed one changes neither the remembered folder,
  // the slot nor the button.
  m_wavFolder = ui::FolderOf(*path);
  m_putRecording(Slot(), *path);
  m_controls->as<QAbstractButton>(kSpeechClose)->setText(tr("Close"));
  return true;
}
