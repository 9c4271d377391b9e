#pragma once

#include <ostream>

#include "ui/prompter.h"

namespace cli {

// Prints every box as one block on the error stream. Nobody is there to answer a question,
// so questions take the safe answer (No, Cancel) and file dialogs are cancelled.
class ConsolePrompter final : public ui::Prompter {
 public:
  explicit ConsolePrompter(std::ostream& err) : m_err(err) {}
  ui::Answer ShowMessage(const ui::MessageBox& box) override;
  std::optional<std::string> ChooseFile(const ui::FileDialog& dialog) override;

 private:
  std::ostream& m_err;
};

inline constexpr const char* kToolName = "halvon-siren";

}  // namespace cli
