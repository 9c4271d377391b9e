#pragma once

#include <functional>
#include <string>

#include "cli/answer_policy.h"
#include "cli/message_output.h"
#include "ui/prompter.h"

namespace cli {

// Prints every box on the error stream as "halvon-siren: " and its text, later lines indented
// (one line at -vv, where detail boxes come by the thousand). Nobody is there to answer: the
// command's AnswerPolicy answers the questions and file dialogs it expects. One it does not
// expect is printed, reported to `unexpected` (tests fail on it), counted as a problem, and
// answered so that nothing goes ahead: Cancel, or no file.
class ConsolePrompter final : public ui::Prompter {
 public:
  // Told of a question or dialog the policy has no rule for.
  using Unexpected = std::function<void(const std::string& what)>;

  // `source` names the siren when several are written at once.
  explicit ConsolePrompter(MessageOutput& output, Loudness loudness = Loudness::Normal,
                           std::string source = {}, AnswerPolicy policy = {},
                           Unexpected unexpected = nullptr)
      : m_output(output),
        m_loudness(loudness),
        m_source(std::move(source)),
        m_policy(std::move(policy)),
        m_unexpected(std::move(unexpected)) {}
  ui::Answer ShowMessage(const ui::MessageBox& box) override;
  std::optional<std::string> ChooseFile(const ui::FileDialog& dialog) override;

  // How many boxes told of an error or a warning (not counting questions and reports).
  int problemsShown() const { return m_problems; }
  // The first such box's text, for a summary.
  const std::string& firstProblem() const { return m_firstProblem; }
  // A copy for another siren's messages, with the same rules.
  ConsolePrompter ForSource(std::string source) const {
    return ConsolePrompter(m_output, m_loudness, std::move(source), m_policy, m_unexpected);
  }

 private:
  // Prints a text after the prefix and lead (a caption's word), its lines as the loudness asks.
  void Print(const std::string& lead, const std::string& text);
  // Tells of a question or dialog without a rule; lead is its caption's word, if any.
  void NoRule(const std::string& lead, const std::string& what);

  MessageOutput& m_output;
  const Loudness m_loudness;
  const std::string m_source;
  const AnswerPolicy m_policy;
  const Unexpected m_unexpected;
  int m_problems = 0;
  std::string m_firstProblem;
};

}  // namespace cli
