/*
 * Shows a prepared message as a waveform with its length and loudness, and plays it. The view
 * draws one vertical line per pixel column from the samples the window keeps. Play and Stop only
 * instruct m_player; its changed signal leads to ShowPlayer, which sets the state text and the
 * buttons, so these follow the player even when playback ends by itself.
 */
#include "app/preview_window.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/qt/translation.h"

WaveformView::WaveformView(const std::vector<int16_t>& samples, QWidget* parent)
    : QWidget(parent), m_samples(samples) {
  setMinimumSize(240, 80);
  setAccessibleName(tr("Waveform"));
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  const int middle = height() / 2;
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, middle, width(), middle);
  if (m_samples.empty()) return;
  painter.setPen(palette().color(QPalette::Highlight));
  // One pixel is held back so that the largest swing stays inside: at height 80 the factor is 39 /
  // 32768, and a sample of -32768 lands on row 79, the last one.
  const double scale = (height() / 2 - 1) / 32768.0;
  const size_t count = m_samples.size();
  for (int x = 0; x < width(); ++x) {
    // Each column takes its share of the samples: with 1000 samples on 240 columns, column 0
    // covers 0 to 3 and column 239 covers 995 to 999. With fewer samples than columns, first + 1
    // keeps the range from being empty, and neighbouring columns repeat a sample.
    const size_t first = count * size_t(x) / size_t(width());
    const size_t end = std::max(first + 1, count * size_t(x + 1) / size_t(width()));
    if (first >= count) break;
    const auto [low, high] =
        std::minmax_element(m_samples.begin() + first, m_samples.begin() + std::min(end, count));
    // Rows count downwards, so the highest sample is subtracted to lie above the middle. Drawing
    // from highest to lowest keeps a short peak visible however many samples share the column.
    painter.drawLine(x, middle - int(*high * scale), x, middle - int(*low * scale));
  }
}

PreviewWindow::PreviewWindow(int messageNumber, image::MessagePreview preview, QAudioDevice output,
                             QWidget* parent)
    : QDialog(parent), m_preview(std::move(preview)), m_player(std::move(output)) {
  setWindowTitle(tr("Preview - Message %1").arg(messageNumber));
  // The window is created with new and its opener keeps no pointer, so closing it must also free
  // it.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new WaveformView(m_preview.samples, this), 1);
  // The cast keeps the fraction: 24000 samples at 16000 per second show as 1.50 s.
  const double seconds = double(m_preview.samples.size()) / m_preview.sampleRate;
  auto* length = new QLabel(tr("%1 s, %L2 samples at %L3 samples/s, 12 bits, as the siren holds it")
                                .arg(seconds, 0, 'f', 2)
                                .arg(qulonglong(m_preview.samples.size()))
                                .arg(m_preview.sampleRate),
                            this);
  // Its loudness and peak beside it, as the Loudness label of its slot shows them.
  auto* loudness = new QLabel(m_preview.sound.loudness
                                  ? ui::Translated(audio::LoudnessText(*m_preview.sound.loudness))
                                  : QString(),
                              this);
  loudness->setObjectName(QStringLiteral("loudness"));
  auto* row = new QHBoxLayout;
  row->addWidget(length);
  row->addSpacing(2 * fontMetrics().height());
  row->addStretch(1);
  row->addWidget(loudness);
  layout->addLayout(row);
  m_sound = new QLabel(this);
  m_sound->setWordWrap(true);
  layout->addWidget(m_sound);

  auto* buttons = new QDialogButtonBox(this);
  m_play = buttons->addButton(tr("&Play"), QDialogButtonBox::ActionRole);
  m_stop = buttons->addButton(tr("&Stop"), QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Close);
  layout->addWidget(buttons);
  connect(m_play, &QPushButton::clicked, this, &PreviewWindow::Play);
  connect(m_stop, &QPushButton::clicked, this, &PreviewWindow::Stop);
  // The Close button has the reject role, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  connect(&m_player, &SamplePlayer::changed, this, &PreviewWindow::ShowPlayer);
  // No change has been signalled yet, so the first state is set by hand.
  ShowPlayer();
}

PreviewWindow::~PreviewWindow() = default;

// The siren's DAC takes the 12 bits as they are; the sound card gets them as 16-bit PCM.
void PreviewWindow::Play() { m_player.Play(m_preview.samples, m_preview.sampleRate); }

void PreviewWindow::Stop() { m_player.Stop(); }

void PreviewWindow::ShowPlayer() {
  m_sound->setText(m_player.state());
  m_play->setEnabled(!m_player.playing());
  m_stop->setEnabled(m_player.playing());
}
