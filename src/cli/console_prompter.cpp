#include "cli/console_prompter.h"

namespace cli {

ui::Answer ConsolePrompter::ShowMessage(const ui::MessageBox& box) {
  const std::string caption = box.caption.empty() ? kToolName : box.caption;
  m_err << "[" << caption << "]\n" << box.text << "\n" << std::flush;
  switch (box.buttons) {
    case ui::Buttons::Ok:
      return ui::Answer::Ok;
    case ui::Buttons::OkCancel:
      return ui::Answer::Cancel;
    case ui::Buttons::YesNo:
      return ui::Answer::No;
  }
  return ui::Answer::Cancel;
}

std::optional<std::string> ConsolePrompter::ChooseFile(const ui::FileDialog&) {
  return std::nullopt;
}

}  // namespace cli
