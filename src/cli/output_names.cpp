#include "cli/output_names.h"

#include <sys/stat.h>

#include <string>

#include "base/file_output.h"
#include "base/shared_folders.h"

namespace cli {
namespace {

// The image file the command writes, if any; "-" (standard output) is none.
std::string ImageOutput(const Options& options) {
  if (options.command == Command::BuildImage) return options.output == "-" ? "" : options.output;
  if (options.command == Command::Read) return options.input == "-" ? "" : options.input;
  return {};
}

}  // namespace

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

bool OutputFilesCanBeMade(const Options& options, ui::Prompter& prompter) {
  const std::string path = ImageOutput(options);
  struct stat existing {};
  // A pipe or a device named as the output is written in place: opening it to try would
  // already be a reader's end of file.
  if (path.empty() || (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))) {
    return true;
  }
  base::FileOutput trial;  // its temporary file goes with it, the target untouched
  std::string error;
  if (trial.Open(path, error)) return true;
  prompter.ShowMessage({"The image file cannot be written.\n" + error, "", ui::Icon::Stop});
  return false;
}

}  // namespace cli
