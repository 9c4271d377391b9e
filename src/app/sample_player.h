#pragma once

#include <QAudioDevice>
#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>

class QAudioSink;

// Plays 16-bit mono samples on a sound output, and says in words what it does or why it cannot:
// the sound card takes the siren's samples as 16-bit PCM.
class SamplePlayer : public QObject {
  Q_OBJECT

 public:
  explicit SamplePlayer(QAudioDevice output, QObject* parent = nullptr);
  ~SamplePlayer() override;

  // Plays the samples from their start, after stopping what plays.
  void Play(std::span<const int16_t> samples, uint32_t rate);
  void Stop();
  bool playing() const { return m_sink != nullptr; }
  // "Playing on …", why nothing plays, or empty once it has stopped.
  const QString& state() const { return m_state; }

 signals:
  // playing() or state() changed.
  void changed();

 private:
  void SetState(const QString& text);

  QAudioDevice m_output;
  QByteArray m_pcm;
  QBuffer m_buffer;
  std::unique_ptr<QAudioSink> m_sink;
  QString m_state;
};
