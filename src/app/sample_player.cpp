/*
 * Copies the samples into its own bytes and has an audio sink pull them through a read-only
 * buffer. A sink is held just while something plays. Its state changes lead back to Stop at the
 * end or on an error.
 */
#include "app/sample_player.h"

#include <QAudioFormat>
#include <QAudioSink>

SamplePlayer::SamplePlayer(QAudioDevice output, QObject* parent)
    : QObject(parent), m_output(std::move(output)) {}

SamplePlayer::~SamplePlayer() {
  if (m_sink) {
    m_sink->disconnect(this);
    m_sink->stop();
  }
}

void SamplePlayer::SetState(const QString& text) {
  m_state = text;
  emit changed();
}

void SamplePlayer::Play(std::span<const int16_t> samples, uint32_t rate) {
  Stop();
  if (m_output.isNull()) {
    SetState(tr("No sound output is available, so the message cannot be played."));
    return;
  }
  QAudioFormat format;
  format.setSampleRate(int(rate));
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!m_output.isFormatSupported(format)) {
    SetState(tr("%1 cannot play %L2 samples/s.").arg(m_output.description()).arg(rate));
    return;
  }
  // The bytes are copied, so the caller's samples need not outlive the call; 3 samples make 6
  // bytes.
  m_pcm = QByteArray(reinterpret_cast<const char*>(samples.data()),
                     qsizetype(samples.size() * sizeof(int16_t)));
  m_buffer.setBuffer(&m_pcm);
  m_buffer.open(QIODevice::ReadOnly);
  m_sink = std::make_unique<QAudioSink>(m_output, format);
  connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    if (!m_sink) return;
    // An underrun is let through, so that running out of samples reaches the idle case below.
    if (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError) {
      // Stop empties the state text, so the reason must be set after it.
      Stop();
      SetState(tr("The sound output stopped with an error."));
    } else if (state == QAudio::IdleState) {
      Stop();  // every sample has been played
    }
  });
  m_sink->start(&m_buffer);
  SetState(tr("Playing on %1.").arg(m_output.description()));
}

void SamplePlayer::Stop() {
  if (m_sink) {
    // Deleted later: Stop may be called from the sink's own signal.
    m_sink->disconnect(this);
    m_sink->stop();
    // Releasing leaves m_sink null before SetState emits, so listeners already see playing() as
    // false.
    m_sink.release()->deleteLater();
    m_buffer.close();
    SetState(QString());
  }
}
