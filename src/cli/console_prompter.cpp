#include "cli/console_prompter.h"

#include <cstring>

#include "base/system_calls.h"

namespace cli {
namespace {

// A caption that carries meaning leads the text; the program's own name adds nothing.
std::string CaptionLead(const std::string& caption) {
  if (caption == ui::kWarningCaption) return "Warning: ";
  if (caption == ui::kCautionCaption) return "Caution: ";
  return {};
}

// The text's lines after the prefix: the first on its line, the rest indented below it, or all
// of them joined by a space; empty lines are left out.
std::string Lines(const std::string& prefix, const std::string& text, bool oneLine) {
  std::string out = prefix;
  bool first = true;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      if (!first) out += oneLine ? " " : "\n  ";
      out.append(text, start, end - start);
      first = false;
    }
    start = end + 1;
  }
  return out + "\n";
}

}  // namespace

void ConsolePrompter::Print(const std::string& lead, const std::string& text) {
  // A file's name in the text may hold a terminal's escape sequences.
  m_output.Write(Lines(MessagePrefix(m_source) + lead, base::WithoutControlCharacters(text),
                       m_loudness == Loudness::Detailed));
}

void ConsolePrompter::NoRule(const std::string& lead, const std::string& what) {
  if (++m_problems == 1) m_firstProblem = what;
  Print(lead, what + "\n(this command has no answer to it: nothing goes ahead)");
  if (m_unexpected) m_unexpected(what);
}

ui::Answer ConsolePrompter::ShowMessage(const ui::MessageBox& box) {
  const bool question = box.buttons != ui::Buttons::Ok;
  if (question) {
    const std::optional<AnswerPolicy::Rule> rule = m_policy.AnswerTo(box);
    if (!rule) {
      NoRule(CaptionLead(box.caption), box.text);
      return ui::Answer::Cancel;
    }
    static constexpr const char* kNames[] = {"OK", "Cancel", "Yes", "No"};
    // The command's rule answered it, so it is a decision taken, not a warning the run met:
    // without the caption's word (update-firmware's "Abort?" comes on every run).
    Print({}, box.text + "\n(answered " + kNames[int(rule->answer)] +
                  (rule->note.empty() ? "" : ": " + rule->note) + ")");
    return rule->answer;
  }
  const bool problem = !box.informational;
  if (problem && ++m_problems == 1) m_firstProblem = box.text;

  const int level = int(m_loudness);
  const bool shown = problem      ? true
                     : box.detail ? level >= int(Loudness::Detailed)
                     : box.notice ? level >= int(Loudness::Normal)
                                  : level >= int(Loudness::Informative);
  if (shown) Print(CaptionLead(box.caption), box.text);
  return ui::Answer::Ok;
}

std::optional<std::string> ConsolePrompter::ChooseFile(const ui::FileDialog& dialog) {
  std::optional<std::string> path = m_policy.FileFor(dialog);
  if (!path) {
    NoRule({}, std::string(dialog.kind == ui::FileDialog::Kind::Save ? "A file to save to"
                                                                     : "A file to open") +
                   " (" + dialog.filter.substr(0, dialog.filter.find('|')) + ")");
  }
  return path;
}

}  // namespace cli
