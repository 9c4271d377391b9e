#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/status_view.h"

namespace testing_support {

// Takes a snapshot of some texts at every refresh, as the window would show them.
class RecordingView final : public ui::StatusView {
 public:
  explicit RecordingView(std::function<std::string()> snapshot = nullptr)
      : m_snapshot(std::move(snapshot)) {}
  void SetSnapshot(std::function<std::string()> snapshot) { m_snapshot = std::move(snapshot); }
  bool UpdateData(bool) override {
    ++refreshes;
    if (m_snapshot) shown.push_back(m_snapshot());
    return true;
  }
  ui::StatusTexts& statusTexts() override { return texts; }

  int refreshes = 0;
  std::vector<std::string> shown;
  ui::StatusTexts texts;

 private:
  std::function<std::string()> m_snapshot;
};

}  // namespace testing_support
