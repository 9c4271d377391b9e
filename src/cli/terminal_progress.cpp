#include "cli/terminal_progress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "cli/cancel_signals.h"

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

TerminalProgress::TerminalProgress(std::ostream& out, bool isTerminal, std::string title)
    : m_out(out), m_isTerminal(isTerminal), m_title(std::move(title)) {
  // Ctrl-C came while the command prepared its work: the flow stops before touching the siren.
  if (CancelSignals::Received() != 0) {
    m_cancelled = true;
    m_closed = true;
    m_visible = false;
  }
}

TerminalProgress::~TerminalProgress() {
  if (m_lineOpen) m_out << '\n' << std::flush;
}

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
  // A line break or carriage return in the text would break the redraw in place.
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
  m_drawn = false;
  // Whatever is printed next (usually a message box) starts on a line of its own.
  if (m_lineOpen) {
    m_out << '\n' << std::flush;
    m_lineOpen = false;
  }
}

std::string TerminalProgress::Line() const {
  const int cells = std::clamp(m_shownPercent, 0, 100) * kBarCells / 100;
  const std::string& label = m_text.empty() ? m_title : m_text;
  char percent[16];
  std::snprintf(percent, sizeof percent, "] %3d%%", m_shownPercent);
  std::string line = label.empty() ? "[" : label + "  [";
  line.append(std::size_t(cells), '#');
  line.append(std::size_t(kBarCells - cells), '-');
  return line + percent;
}

void TerminalProgress::Draw() {
  if (!m_visible || m_closed) return;
  const std::string line = Line();
  if (m_isTerminal) {
    if (m_drawn && line == m_drawnLine) return;
    m_out << '\r' << line << "\x1b[K" << std::flush;
    m_lineOpen = true;
    m_drawnLine = line;
  } else {
    const int tenth = m_shownPercent / 10;
    if (m_drawn && m_text == m_printedText && tenth == m_printedTenth) return;
    m_out << line << '\n' << std::flush;
    m_printedText = m_text;
    m_printedTenth = tenth;
  }
  m_drawn = true;
}

std::unique_ptr<ui::ProgressWindow> TerminalProgressFactory::Create(const std::string& title,
                                                                    bool) {
  return std::make_unique<TerminalProgress>(m_out, m_isTerminal, title);
}

}  // namespace cli
