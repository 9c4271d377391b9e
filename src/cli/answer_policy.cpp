/*
 * Works out in advance, from a command's options, the answers its flow will need. PolicyFor fills
 * the two tables, and AnswerTo and FileFor just look things up in them; an empty result means
 * there is no rule.
 */
#include "cli/answer_policy.h"

#include "cli/absolute_path.h"

namespace cli {

std::optional<AnswerPolicy::Rule> AnswerPolicy::AnswerTo(const ui::MessageBox& box) const {
  const auto rule = questions.find(box.question);
  // Question::None gets no answer even if a rule were stored under it.
  if (box.question == ui::Question::None || rule == questions.end()) return std::nullopt;
  return rule->second;
}

std::optional<std::string> AnswerPolicy::FileFor(const ui::FileDialog& dialog) const {
  for (const File& file : files) {
    // Kind and extension must both match, and the first match wins.
    if (file.kind == dialog.kind && file.extension == dialog.defaultExtension) return file.path;
  }
  return std::nullopt;
}

AnswerPolicy PolicyFor(const Options& options) {
  AnswerPolicy policy;
  // The note travels with the answer: a Yes names the option that gave it, a No tells how to get
  // the Yes.
  const AnswerPolicy::Rule forced = options.force
                                        ? AnswerPolicy::Rule{ui::Answer::Yes, "--force"}
                                        : AnswerPolicy::Rule{ui::Answer::No, "--force answers Yes"};
  switch (options.command) {
    case Command::Read:
      // With "-" there is no file to name, so the save dialog gets no rule.
      if (options.input != "-") {
        policy.files.push_back({ui::FileDialog::Kind::Save, "hmg", AbsolutePath(options.input)});
      }
      break;
    case Command::UpdateFirmware:
      policy.questions[ui::Question::AbortFirmwareChange] = {ui::Answer::No, {}};
      policy.questions[ui::Question::WriteDamagedFirmware] = forced;
      policy.files.push_back({ui::FileDialog::Kind::Open, "hex", AbsolutePath(options.input)});
      break;
    case Command::Program:
      policy.questions[ui::Question::WriteDamagedFirmware] = forced;
      break;
    case Command::Write:
      policy.questions[ui::Question::WriteNonImage] = forced;
      break;
    default:
      break;
  }
  return policy;
}

}  // namespace cli
