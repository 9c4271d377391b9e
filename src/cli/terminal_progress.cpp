#include "cli/terminal_progress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "cli/cancel_signals.h"
#include "ui/text_format.h"

namespace cli {

namespace {

// Rounded to the nearest whole percent; an empty or reversed range shows 0.
int Percent(int position, int lower, int upper) {
  if (lower >= upper) return 0;
  const double exact = (double(position) - lower) * 100.0 / (double(upper) - lower) + 0.5;
  // Positions far outside the range must not overflow the conversion.
  return int(std::clamp(exact, -1e9, 1e9));
}

}  // namespace

TerminalProgress::TerminalProgress(MessageOutput& output, ProgressStyle style, std::string title,
                                   std::string source)
    : m_output(output), m_style(style), m_title(std::move(title)), m_source(std::move(source)) {
  // Ctrl-C came while the command prepared its work: the flow stops before touching the siren.
  if (CancelSignals::Received() != 0) {
    m_cancelled = true;
    m_closed = true;
    m_visible = false;
  }
}

TerminalProgress::~TerminalProgress() { Hide(); }

void TerminalProgress::MakeModal(const std::string&, bool) {
  // The window already exists, so the title is not used; there is no owner to disable.
  m_modal = true;
}

void TerminalProgress::SetRange(int lower, int upper, int step) {
  if (m_closed) return;
  // The position and the percentage shown stay until the next move.
  m_lower = lower;
  m_upper = upper;
  m_step = step;
}

int TerminalProgress::SetPos(int position) {
  if (m_closed) return m_position;
  m_visible = true;
  const int previous = m_position;
  m_position = position;
  m_shownPercent = Percent(position, m_lower, m_upper);
  Draw();
  return previous;
}

int TerminalProgress::StepIt() {
  // Wraps around like the 32-bit position of a progress control.
  return SetPos(int(uint32_t(m_position) + uint32_t(m_step)));
}

void TerminalProgress::SetStatusText(const std::string& text) {
  if (m_closed) return;
  m_text = text.substr(0, kMaxTextLength);
  // A line break or carriage return in the text would break the line and its redraw.
  for (char& c : m_text) {
    if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
  }
  Draw();
}

void TerminalProgress::PumpMessages(bool) {
  // A terminal has no Escape key to watch; Ctrl-C and SIGTERM always cancel.
  if (m_cancelled || CancelSignals::Received() == 0) return;
  m_cancelled = true;
  Hide();
  if (m_modal) m_closed = true;
}

void TerminalProgress::Hide() {
  if (!m_visible) return;
  m_visible = false;
  // What the line showed stays on screen; whatever is printed next starts below it.
  if (m_line >= 0) {
    m_output.FreezeLine(m_line);
    m_line = -1;
  }
  EndStage();
}

std::string TerminalProgress::BarLine() const {
  const int cells = std::clamp(m_shownPercent, 0, 100) * kBarCells / 100;
  char percent[16];
  std::snprintf(percent, sizeof percent, "] %3d%%", m_shownPercent);
  std::string line = m_source.empty() ? "" : m_source + "  ";
  line += Label().empty() ? "[" : Label() + "  [";
  line.append(std::size_t(cells), '#');
  line.append(std::size_t(kBarCells - cells), '-');
  return line + percent;
}

void TerminalProgress::Draw() {
  if (!m_visible || m_closed) return;
  switch (m_style) {
    case ProgressStyle::Terminal:
      if (m_line < 0) m_line = m_output.OpenLine();
      m_output.SetLine(m_line, BarLine());
      break;
    case ProgressStyle::Log:
      if (m_stageOpen && m_stage == Label()) return;
      EndStage();
      m_stage = Label();
      m_stageOpen = true;
      m_stageStart = std::chrono::steady_clock::now();
      m_output.Write(MessagePrefix(m_source) + m_stage + "\n");
      break;
    case ProgressStyle::Silent:
      break;
  }
}

void TerminalProgress::EndStage() {
  if (!m_stageOpen) return;
  m_stageOpen = false;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stageStart).count();
  // A stage cut short by Cancel says how far it got; how any other ended, the messages tell.
  const std::string reached =
      m_cancelled ? ui::Format(", cancelled at %d%%", m_shownPercent) : std::string();
  m_output.Write(MessagePrefix(m_source) + m_stage + ui::Format(" ended after %.1f s", seconds) +
                 reached + "\n");
}

std::unique_ptr<ui::ProgressWindow> TerminalProgressFactory::Create(const std::string& title,
                                                                    bool) {
  return std::make_unique<TerminalProgress>(m_output, m_style, title, m_source);
}

}  // namespace cli
