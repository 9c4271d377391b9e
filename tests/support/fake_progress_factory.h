#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_progress_window.h"
#include "ui/progress_window.h"

namespace testing_support {

// What a flow did with one progress window; it outlives the flow's handle on the window.
struct ProgressRecord {
  FakeProgressWindow window;  // configure it (CancelOnPump, onPump) before the flow runs
  std::string title;          // as the flow created the window
  bool smooth = true;
  std::vector<std::pair<int, int>> ranges;  // every SetRange, in order
  bool destroyed = false;
};

// Hands FakeProgressWindows to the flows and keeps a record of each one.
class FakeProgressFactory final : public ui::ProgressWindowFactory {
 public:
  std::unique_ptr<ui::ProgressWindow> Create(const std::string& title, bool smooth) override;

  // The window the next Create hands out.
  FakeProgressWindow& next();
  size_t created() const { return m_handedOut; }
  ProgressRecord& at(size_t index) { return *m_records.at(index); }
  // The window handed out last.
  ProgressRecord& last() { return at(m_handedOut - 1); }

 private:
  ProgressRecord& Pending();

  std::vector<std::unique_ptr<ProgressRecord>> m_records;
  size_t m_handedOut = 0;
};

}  // namespace testing_support
