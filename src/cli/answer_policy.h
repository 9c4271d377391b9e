#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "ui/prompter.h"

namespace cli {

// How the tool answers what a flow asks, with nobody at the terminal to ask: a rule for each
// question and each file dialog the command expects, stated by the command from its
// arguments. A question or dialog without a rule is one the command did not expect; it is
// answered so that nothing goes ahead (see ConsolePrompter).
struct AnswerPolicy {
  // An answer, and what the reader should know of it (how to have the other answer), if any.
  struct Rule {
    ui::Answer answer;
    std::string note;
  };
  std::map<ui::Question, Rule> questions;
  // A file dialog of this kind whose files carry this extension ("hmg", "hex") gets this path.
  struct File {
    ui::FileDialog::Kind kind;
    std::string extension;
    std::string path;
  };
  std::vector<File> files;

  std::optional<Rule> AnswerTo(const ui::MessageBox& box) const;
  std::optional<std::string> FileFor(const ui::FileDialog& dialog) const;
};

// The rules of each command:
// - read OUT: the Reader's save dialog gets OUT;
// - update-firmware FIRMWARE: the warning "Changing the firmware ... Abort?" is answered No
//   (running the command is the decision), and the HEX open dialog gets FIRMWARE;
// - update-firmware FIRMWARE, and program in firmware mode: the question whether to write a
//   damaged firmware file is answered Yes with --force, else No (the command is refused);
// - write IN: the question whether to write a file that is no siren image, the same;
// - every other command asks nothing.
AnswerPolicy PolicyFor(const Options& options);

}  // namespace cli
