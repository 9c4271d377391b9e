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

ui::Answer ConsolePrompter::ShowMessage(const ui::MessageBox& box) {
  const bool question = box.buttons != ui::Buttons::Ok;
  const bool problem = !question && !box.informational;
  if (problem && ++m_problems == 1) m_firstProblem = box.text;

  const int level = int(m_loudness);
  const bool shown = problem || question ? true
                     : box.detail        ? level >= int(Loudness::Detailed)
                                         : level >= int(Loudness::Informative);
  ui::Answer answer = ui::Answer::Ok;
  // A file's name in the text may hold a terminal's escape sequences.
  std::string text = base::WithoutControlCharacters(box.text);
  if (question) {
    answer = ui::Answer::Cancel;
    if (!m_answers.empty()) {
      answer = m_answers.front();
      m_answers.pop_front();
    }
    static constexpr const char* kNames[] = {"OK", "Cancel", "Yes", "No"};
    text += std::string("\n(answered ") + kNames[int(answer)] + ")";
  }
  if (shown) {
    m_output.Write(Lines(MessagePrefix(m_source) + CaptionLead(box.caption), text,
                         m_loudness == Loudness::Detailed));
  }
  return answer;
}

std::optional<std::string> ConsolePrompter::ChooseFile(const ui::FileDialog&) {
  if (m_files.empty()) return std::nullopt;
  std::string path = std::move(m_files.front());
  m_files.pop_front();
  return path;
}

}  // namespace cli
