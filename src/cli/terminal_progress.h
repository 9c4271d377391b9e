#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "ui/progress_window.h"

namespace cli {

// The progress window of the command-line tool: one line on the error stream with the status
// text, a bar and the percentage. A signal that CancelSignals caught is its Cancel button,
// handed to the window by PumpMessages, or at once when it came before the window existed.
//
// On a terminal the line is redrawn in place; on a pipe or a log file a new line is printed
// only when the text changes or the percentage enters another tenth, so logs stay short.
class TerminalProgress final : public ui::ProgressWindow {
 public:
  // `title` labels the line until the flow sets a status text.
  TerminalProgress(std::ostream& out, bool isTerminal, std::string title);
  ~TerminalProgress() override;
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void MakeModal(const std::string& title, bool smooth) override;
  void SetRange(int lower, int upper, int step) override;
  int SetPos(int position) override;
  int StepIt() override;
  void SetStatusText(const std::string& text) override;
  void PumpMessages(bool escapeCancels) override;
  bool IsCancelled() const override { return m_cancelled; }
  void Hide() override;

  static constexpr int kBarCells = 20;
  // Status texts are cut to this many characters.
  static constexpr std::size_t kMaxTextLength = 511;

 private:
  std::string Line() const;
  void Draw();

  std::ostream& m_out;
  const bool m_isTerminal;
  const std::string m_title;
  std::string m_text;
  int m_lower = 0;
  int m_upper = 100;
  int m_step = 1;
  int m_position = 0;
  int m_shownPercent = 0;
  bool m_modal = false;
  bool m_cancelled = false;
  // A modal window closes on Cancel; afterwards nothing it is asked to do shows.
  bool m_closed = false;
  bool m_visible = true;
  // Whether anything was drawn since the window was last shown.
  bool m_drawn = false;
  // Terminal: the drawn line still waits for its line break.
  bool m_lineOpen = false;
  // Pipe: what the last printed line showed.
  std::string m_printedText;
  int m_printedTenth = 0;
  std::string m_drawnLine;
};

class TerminalProgressFactory final : public ui::ProgressWindowFactory {
 public:
  // `isTerminal` tells whether `out` is an interactive terminal (the caller asks isatty).
  TerminalProgressFactory(std::ostream& out, bool isTerminal)
      : m_out(out), m_isTerminal(isTerminal) {}
  std::unique_ptr<ui::ProgressWindow> Create(const std::string& title, bool smooth) override;

 private:
  std::ostream& m_out;
  const bool m_isTerminal;
};

}  // namespace cli
