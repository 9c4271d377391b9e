#include "cli/console_prompter.h"

namespace cli {

ui::Answer ConsolePrompter::ShowMessage(const ui::MessageBox& box) {
  const std::string caption = box.caption.empty() ? kToolName : box.caption;
  m_err << "[" << caption << "]\n" << box.text << "\n";
  if (box.buttons == ui::Buttons::Ok) {
    if (!box.informational) ++m_problems;
    m_err << std::flush;
    return ui::Answer::Ok;
  }
  ui::Answer answer = ui::Answer::Cancel;
  if (!m_answers.empty()) {
    answer = m_answers.front();
    m_answers.pop_front();
  }
  static constexpr const char* kNames[] = {"OK", "Cancel", "Yes", "No"};
  m_err << "(answered " << kNames[int(answer)] << ")\n" << std::flush;
  return answer;
}

std::optional<std::string> ConsolePrompter::ChooseFile(const ui::FileDialog&) {
  if (m_files.empty()) return std::nullopt;
  std::string path = std::move(m_files.front());
  m_files.pop_front();
  return path;
}

}  // namespace cli
