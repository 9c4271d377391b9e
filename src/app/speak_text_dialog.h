#pragma once

#include <QAudioDevice>
#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sample_player.h"
#include "audio/speech_synthesis.h"
#include "image/slot_numbering.h"
#include "ui/prompter.h"

namespace ui {
class BuiltDialog;
}

// Tools > Speak Text…: a text spoken by the speech engine into a recording at the siren's own
// rate (16-bit mono). Preview plays it on the desktop's sound output; Save writes it as a WAV
// file where the user chooses and puts its path into the chosen message's path box, as WAV Open
// does. The dialog stays open for the next text; Cancel becomes Close once a recording is saved.
class SpeakTextDialog : public QDialog {
  Q_OBJECT

 public:
  // What the window gives the dialog.
  struct Start {
    std::vector<audio::SpeechVoice> voices;
    int slot = image::SlotOfDisplayNumber(1);      // the message chosen at first
    std::array<bool, image::kSlotCount> usable{};  // the messages the Siren Usage leaves open
    std::string wavFolder;                         // where Save's file dialog starts
    QAudioDevice output;
  };
  // Puts a saved recording into a slot.
  using PutRecording = std::function<void(int slot, const std::string& path)>;

  SpeakTextDialog(Start start, ui::Prompter& prompter, PutRecording putRecording, QWidget* parent);
  ~SpeakTextDialog() override;

  QWidget* control(int id) const;
  // Speaks the text and plays it.
  void Preview();
  // Speaks the text (what Preview played, while the text, voice and speed are unchanged), asks
  // where to save it, writes it and puts it into the chosen message. Whether it was saved.
  bool Save();
  const QString& soundState() const { return m_player.state(); }

 private:
  // The language of the chosen voice, or what is typed in the box.
  std::string Voice() const;
  int Slot() const;
  // The samples of the text as the dialog stands; nothing, told in a box, when the engine
  // gives none.
  const std::vector<int16_t>* Spoken();

  ui::Prompter& m_prompter;
  PutRecording m_putRecording;
  std::string m_wavFolder;
  std::unique_ptr<ui::BuiltDialog> m_controls;
  SamplePlayer m_player;
  struct Speech {
    std::string text;
    std::string voice;
    int wordsPerMinute = 0;
    std::vector<int16_t> samples;
  };
  std::optional<Speech> m_spoken;  // the last text spoken
};
