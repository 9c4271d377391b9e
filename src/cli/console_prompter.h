#pragma once

#include <deque>
#include <string>

#include "cli/message_output.h"
#include "ui/prompter.h"

namespace cli {

// Prints every box on the error stream as "halvon-siren: " and its text, later lines indented
// (one line at -vv, where detail boxes come by the thousand). Nobody is there to answer, so a
// command gives its answers in advance from its arguments: questions and file dialogs take the
// queued answers in order; without one a question is answered Cancel and a file dialog is
// cancelled.
class ConsolePrompter final : public ui::Prompter {
 public:
  // `source` names the siren when several are written at once.
  explicit ConsolePrompter(MessageOutput& output, Loudness loudness = Loudness::Normal,
                           std::string source = {})
      : m_output(output), m_loudness(loudness), m_source(std::move(source)) {}
  ui::Answer ShowMessage(const ui::MessageBox& box) override;
  std::optional<std::string> ChooseFile(const ui::FileDialog& dialog) override;

  void QueueAnswer(ui::Answer answer) { m_answers.push_back(answer); }
  void QueueFile(std::string path) { m_files.push_back(std::move(path)); }

  // How many boxes told of an error or a warning (not counting questions and reports).
  int problemsShown() const { return m_problems; }
  // The first such box's text, for a summary.
  const std::string& firstProblem() const { return m_firstProblem; }

 private:
  MessageOutput& m_output;
  const Loudness m_loudness;
  const std::string m_source;
  std::deque<ui::Answer> m_answers;
  std::deque<std::string> m_files;
  int m_problems = 0;
  std::string m_firstProblem;
};

}  // namespace cli
