#pragma once

#include <QAudioDevice>
#include <QDialog>
#include <QWidget>
#include <vector>

#include "app/sample_player.h"
#include "image/message_preview.h"

class QLabel;
class QPushButton;

// A message's waveform: for each pixel column the lowest and highest sample under it, full
// scale being the widget's height.
class WaveformView : public QWidget {
 public:
  WaveformView(const std::vector<int16_t>& samples, QWidget* parent);
  QSize sizeHint() const override { return {520, 140}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const std::vector<int16_t>& m_samples;
};

// "Preview - Message N": the message as the siren will hold it, its length, and Play/Stop on
// the desktop's sound output. Without a sound output the waveform still shows and Play says why
// it cannot play.
class PreviewWindow : public QDialog {
  Q_OBJECT

 public:
  PreviewWindow(int messageNumber, image::MessagePreview preview, QAudioDevice output,
                QWidget* parent);
  ~PreviewWindow() override;

  void Play();
  void Stop();
  const image::MessagePreview& preview() const { return m_preview; }
  QString soundState() const { return m_player.state(); }
  bool playing() const { return m_player.playing(); }

 private:
  void ShowPlayer();

  image::MessagePreview m_preview;
  SamplePlayer m_player;
  QLabel* m_sound = nullptr;
  QPushButton* m_play = nullptr;
  QPushButton* m_stop = nullptr;
};
