/*
 * Stands in for a progress window by keeping the last values set and counting steps and pumps; a
 * scripted Cancel takes effect inside a pump.
 */
#include "support/fake_progress_window.h"

namespace testing_support {

void FakeProgressWindow::MakeModal(const std::string& windowTitle, bool) {
  modal = true;
  title = windowTitle;
}

void FakeProgressWindow::SetRange(int low, int high, int) {
  lower = low;
  upper = high;
}

int FakeProgressWindow::SetPos(int newPosition) {
  const int old = position;
  position = newPosition;
  m_hidden = false;
  return old;
}

int FakeProgressWindow::StepIt() {
  ++steps;
  return position++;
}

void FakeProgressWindow::SetStatusText(const std::string& text) { statusTexts.push_back(text); }

void FakeProgressWindow::PumpMessages(bool) {
  ++pumps;
  // Pumps count from 1, so the default of 0 cancels at none. Set before onPump runs, so that the
  // callback already sees the cancel.
  if (pumps == m_cancelOnPump) m_cancelled = true;
  if (onPump) onPump(pumps);
}

}  // namespace testing_support
