/*
 * Builds a siren image from a configuration file without opening a cable. The set-up is read, its
 * relative paths are tied to its own folder, the image is prepared in memory, and only a finished
 * image is written to a file or standard output. The set-up readers and small option helpers here
 * also serve the flash commands, so both routes start from the same inputs. A reader that returns
 * nothing leaves its caller only an exit status to choose.
 */
#include <algorithm>
#include <filesystem>

#include "audio/temp_files.h"
#include "base/file_output.h"
#include "base/system_calls.h"
#include "base/text_format.h"
#include "cli/absolute_path.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "files/configuration_file.h"
#include "image/siren_image_builder.h"
#include "image/siren_image_preparation.h"
#include "spi/flash_chips.h"

namespace cli {
namespace {

// A set-up folder is copied as a whole, so its relative paths mean "beside the file".
void ResolveAgainstConfigurationFolder(image::SirenSetup& setup, const std::string& configPath) {
  // Run from /work, "sets/a.cfg" gives the folder "/work/sets/".
  const std::string folder =
      std::filesystem::path(AbsolutePath(configPath)).parent_path().string() + "/";
  for (auto& path : setup.m_strWavPath) path = audio::ResolveAgainst(folder, path);
  setup.m_strHexPath = audio::ResolveAgainst(folder, setup.m_strHexPath);
}

}  // namespace

// Follows the kernel's link to the running executable, so the result depends on neither the
// current folder nor PATH. If the link cannot be read, the current folder stands in and no
// exception is thrown.
std::string ProgramFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "./";
  return self.parent_path().string() + "/";
}

std::optional<image::SirenSetup> ReadSetup(const std::string& path, ui::Prompter& prompter) {
  auto setup = files::LoadConfiguration(path, prompter);
  if (!setup) return std::nullopt;
  ResolveAgainstConfigurationFolder(*setup, path);
  return setup;
}

std::optional<image::SirenSetup> ReadImageSetup(const std::string& path, ui::Prompter& prompter) {
  auto setup = ReadSetup(path, prompter);
  if (!setup) return std::nullopt;
  // The paths are already resolved here, so this test relies on an empty slot staying empty
  // through ResolveAgainst.
  const bool recording = std::any_of(setup->m_strWavPath.begin(), setup->m_strWavPath.end(),
                                     [](const std::string& wav) { return !wav.empty(); });
  // A firmware path counts only with firmware mode on; one left in the set-up with the mode off
  // does not make it buildable.
  const bool firmware = setup->m_bFirmware != 0 && !setup->m_strHexPath.empty();
  // An image of silence alone is a mistake (an unsaved or wrong file), not a siren's job.
  if (!recording && !firmware) {
    prompter.ShowMessage(
        {base::Format("The configuration %s names no recording.", base::ShownPath(path).c_str()),
         "", ui::Icon::Stop});
    return std::nullopt;
  }
  return setup;
}

std::string WorkFolder(const Options& options) { return options.workDir; }

image::SoundChoices SoundChoicesOf(const Options& options) {
  return {options.matchLoudness, options.trimSilence};
}

int BuildImage(const Options& options, ui::Prompter& prompter, MessageOutput& output,
               std::ostream& out) {
  const auto setup = ReadImageSetup(options.input, prompter);
  if (!setup) return kRefusedStatus;

  image::PreparationInputs inputs;
  inputs.setup = *setup;
  inputs.m_strAppDir = ProgramFolder();
  inputs.workFolder = WorkFolder(options);
  inputs.m_bVerbose = options.verbosity > 0;
  // Needs a signature the lookup knows, as the result is dereferenced untested. The last address
  // is inclusive: 0xFFFFF for a chip of 1 MiB.
  inputs.m_nFlashLastAddress = *spi::FlashLastAddressOfSignature(options.signature);
  inputs.sound = SoundChoicesOf(options);

  ui::NullStatusView view;
  image::SlotLabels labels;
  std::string flashId;
  const auto siren = image::PrepareSirenImage(inputs, prompter, view, labels, flashId);
  // No image means status 1 when preparation failed, 3 when it refused.
  if (!siren) return siren.failed() ? kFailedStatus : kRefusedStatus;

  const bool toOutput = options.output == "-";
  std::string error;
  if (toOutput) {
    // The image is the result; a failed write of it is found where standard output is checked.
    out.write(reinterpret_cast<const char*>(siren->data()), std::streamsize(siren->size()));
  } else if (!base::ReplaceFileContents(options.output, *siren, error)) {
    prompter.ShowMessage({"Cannot write the image file.\n" + error, "", ui::Icon::Stop});
    return kFailedStatus;
  }
  // Goes to the message stream, not `out`, so the text never mixes with image bytes on standard
  // output.
  if (options.verbosity >= 0) {
    output.Write(MessagePrefix("") + "Wrote " + std::to_string(siren->size()) + " bytes to " +
                 (toOutput ? "standard output" : base::ShownPath(options.output)) + "\n");
  }
  return 0;
}

}  // namespace cli
