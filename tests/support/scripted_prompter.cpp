/*
 * Answers the program's questions from two separate first-in, first-out queues, one for message
 * boxes and one for file dialogs, and keeps what was asked for later checks.
 */
#include "support/scripted_prompter.h"

#include <gtest/gtest.h>

namespace testing_support {

ui::Answer ScriptedPrompter::ShowMessage(const ui::MessageBox& box) {
  m_boxes.push_back(box);
  // Returns before the queue is touched, so an OK-only box uses up no scripted answer.
  if (box.buttons == ui::Buttons::Ok) return ui::Answer::Ok;
  if (m_answers.empty()) {
    ADD_FAILURE() << "unscripted question: " << box.text;
    return ui::Answer::Cancel;
  }
  const ui::Answer answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedPrompter::ChooseFile(const ui::FileDialog& dialog) {
  m_dialogs.push_back(dialog);
  if (m_files.empty()) {
    // Marks the test failed without ending it; the caller carries on as if no file was chosen.
    ADD_FAILURE() << "unscripted file dialog with filter " << dialog.filter;
    return std::nullopt;
  }
  auto path = m_files.front();
  m_files.pop_front();
  return path;
}

std::vector<std::string> ScriptedPrompter::texts() const {
  std::vector<std::string> result;
  for (const auto& box : m_boxes) result.push_back(box.text);
  return result;
}

}  // namespace testing_support
