#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cli/message_output.h"
#include "ui/progress_model.h"
#include "ui/progress_window.h"

namespace cli {

// Where the progress of a flash command goes: a line redrawn in place on a terminal; on a pipe
// or a log file a line when each stage starts and one when it ends, with no figure ahead of
// the work; nothing at all with -q.
enum class ProgressStyle { Terminal, Log, Silent };

// The progress window of the command-line tool. A signal that CancelSignals caught is its Cancel
// button, handed to the window by PumpMessages, or at once when it came before the window
// existed.
class TerminalProgress final : public ui::ProgressWindow {
 public:
  // `title` labels the line until the flow sets a status text; `source` names the siren when
  // several are written at once.
  TerminalProgress(MessageOutput& output, ProgressStyle style, std::string title,
                   std::string source = {});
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

 private:
  const std::string& Label() const { return m_text.empty() ? m_model.Title() : m_text; }
  std::string BarLine() const;
  void Draw();
  // Log style: the line that ends the stage under way, if one is.
  void EndStage();

  MessageOutput& m_output;
  const ProgressStyle m_style;
  const std::string m_source;
  ui::ProgressModel m_model;
  // The model's status text, fit for one line.
  std::string m_text;
  bool m_modal = false;
  bool m_cancelled = false;
  // A modal window closes on Cancel; afterwards nothing it is asked to do shows.
  bool m_closed = false;
  bool m_visible = true;
  // Terminal: the line this window draws, or -1 while it has none.
  int m_line = -1;
  // Log: the stage whose start line was printed, and when.
  std::string m_stage;
  bool m_stageOpen = false;
  std::chrono::steady_clock::time_point m_stageStart;
};

class TerminalProgressFactory final : public ui::ProgressWindowFactory {
 public:
  TerminalProgressFactory(MessageOutput& output, ProgressStyle style, std::string source = {})
      : m_output(output), m_style(style), m_source(std::move(source)) {}
  std::unique_ptr<ui::ProgressWindow> Create(const std::string& title, bool smooth) override;

 private:
  MessageOutput& m_output;
  const ProgressStyle m_style;
  const std::string m_source;
};

}  // namespace cli
