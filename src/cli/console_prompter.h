#pragma once

#include <deque>
#include <ostream>
#include <string>

#include "ui/prompter.h"

namespace cli {

// Prints every box as one block on the error stream. Nobody is there to answer, so a command
// gives its answers in advance from its arguments: questions and file dialogs take the queued
// answers in order; without one a question is answered Cancel and a file dialog is cancelled.
class ConsolePrompter final : public ui::Prompter {
 public:
  explicit ConsolePrompter(std::ostream& err) : m_err(err) {}
  ui::Answer ShowMessage(const ui::MessageBox& box) override;
  std::optional<std::string> ChooseFile(const ui::FileDialog& dialog) override;

  void QueueAnswer(ui::Answer answer) { m_answers.push_back(answer); }
  void QueueFile(std::string path) { m_files.push_back(std::move(path)); }

  // How many boxes told of an error or a warning (not counting questions and reports).
  int problemsShown() const { return m_problems; }

 private:
  std::ostream& m_err;
  std::deque<ui::Answer> m_answers;
  std::deque<std::string> m_files;
  int m_problems = 0;
};

inline constexpr const char* kToolName = "halvon-siren";

}  // namespace cli
