#include "cli/terminal_progress.h"

#include <algorithm>
#include <cstdio>

#include "base/text_format.h"
#include "cli/cancel_signals.h"

namespace cli {

TerminalProgress::TerminalProgress(MessageOutput& output, ProgressStyle style, std::string title,
                                   std::string source)
    : m_output(output), m_style(style), m_source(std::move(source)), m_model(std::move(title)) {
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
  m_model.SetRange(lower, upper, step);
}

int TerminalProgress::SetPos(int position) {
  if (m_closed) return m_model.Position();
  m_visible = true;
  const int previous = m_model.SetPos(position);
  Draw();
  return previous;
}

int TerminalProgress::StepIt() { return SetPos(m_model.NextStep()); }

void TerminalProgress::SetStatusText(const std::string& text) {
  if (m_closed) return;
  m_model.SetStatusText(text);
  m_text = m_model.StatusText();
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
  const int cells = std::clamp(m_model.Percent(), 0, 100) * kBarCells / 100;
  char percent[16];
  std::snprintf(percent, sizeof percent, "] %3d%%", m_model.Percent());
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
      m_cancelled ? base::Format(", cancelled at %d%%", m_model.Percent()) : std::string();
  m_output.Write(MessagePrefix(m_source) + m_stage + base::Format(" ended after %.1f s", seconds) +
                 reached + "\n");
}

std::unique_ptr<ui::ProgressWindow> TerminalProgressFactory::Create(const std::string& title,
                                                                    bool) {
  return std::make_unique<TerminalProgress>(m_output, m_style, title, m_source);
}

}  // namespace cli
