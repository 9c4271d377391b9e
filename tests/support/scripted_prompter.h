#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/prompter.h"

namespace testing_support {

// Records every box and dialog in order. OK-only boxes answer Ok by themselves; any other box
// and every file dialog takes the next scripted answer and fails the test when none is left.
class ScriptedPrompter final : public ui::Prompter {
 public:
  ui::Answer ShowMessage(const ui::MessageBox& box) override;
  std::optional<std::string> ChooseFile(const ui::FileDialog& dialog) override;

  void QueueAnswer(ui::Answer answer) { m_answers.push_back(answer); }
  void QueueFile(std::optional<std::string> path) { m_files.push_back(std::move(path)); }

  const std::vector<ui::MessageBox>& boxes() const { return m_boxes; }
  const std::vector<ui::FileDialog>& dialogs() const { return m_dialogs; }
  // The texts of all boxes, in order.
  std::vector<std::string> texts() const;
  void Clear() {
    m_boxes.clear();
    m_dialogs.clear();
  }

 private:
  std::deque<ui::Answer> m_answers;
  std::deque<std::optional<std::string>> m_files;
  std::vector<ui::MessageBox> m_boxes;
  std::vector<ui::FileDialog> m_dialogs;
};

}  // namespace testing_support
