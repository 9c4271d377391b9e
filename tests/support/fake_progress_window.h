#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/progress_window.h"

namespace testing_support {

// Records what a flow does with its progress window and presses Cancel when told to: after a
// given number of pumps (the busy wait and the verify loop pump once per round).
class FakeProgressWindow final : public ui::ProgressWindow {
 public:
  void MakeModal(const std::string& title, bool smooth) override;
  void SetRange(int lower, int upper, int step) override;
  int SetPos(int position) override;
  int StepIt() override;
  void SetStatusText(const std::string& text) override;
  void PumpMessages(bool escapeCancels) override;
  bool IsCancelled() const override { return m_cancelled; }
  void Hide() override { m_hidden = true; }

  // Cancel on the given pump (1 = the first).
  void CancelOnPump(int pump) { m_cancelOnPump = pump; }
  // Cancelled before the flow gets the window, as the command line's is after an early Ctrl-C.
  void CancelBeforeStart() { Cancel(); }
  // Presses Cancel now (from onPump: at this pump).
  void Cancel() { m_cancelled = true; }
  // Runs at every pump, after counting it; lets a test act "from the window".
  std::function<void(int pump)> onPump;

  int pumps = 0;
  int steps = 0;
  int position = 0;
  int lower = 0, upper = 0;
  bool modal = false;
  std::string title;
  std::vector<std::string> statusTexts;
  bool hidden() const { return m_hidden; }

 private:
  int m_cancelOnPump = 0;
  bool m_cancelled = false;
  bool m_hidden = false;
};

}  // namespace testing_support
