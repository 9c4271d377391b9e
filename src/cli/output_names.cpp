#include "cli/output_names.h"

#include <string>

#include "base/shared_folders.h"

namespace cli {

bool OutputNamesAllowed(const Options& options, ui::Prompter& prompter) {
  const bool readsToFile = options.command == Command::Read && options.input != "-";
  for (const std::string* name : {&options.output, &options.extractDir, &options.log,
                                  readsToFile ? &options.input : nullptr}) {
    if (name == nullptr || name->empty()) continue;
    std::string refusal;
    if (!base::CheckOutputPath(*name, refusal)) {
      prompter.ShowMessage({refusal, "", ui::Icon::Stop});
      return false;
    }
  }
  return true;
}

}  // namespace cli
