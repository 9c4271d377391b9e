// Runs the tool's own `inspect IMAGE.hmg --extract DIR` on arbitrary bytes written as an image
// file, then reads every extracted message back with the program's WAV reader: the files are
// there to be listened to and must read as the recordings they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "audio/wave_file.h"
#include "cli/command_line.h"
#include "fuzz_support.h"

namespace {

void ReadBack(const std::filesystem::path& path) {
  fuzz::SilentPrompter prompter;
  audio::CWaveFile wave(prompter);
  if (wave.Open(path.string(), 0) != 1) std::abort();
  // A message cut off by the end of the image extracts as a file without samples, which the
  // reader refuses; any other file must read whole.
  if (wave.ParseChunks() != 1) return;
  wave.ReadData();
  if (!wave.dataReadOk()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = fuzz::Scratch() / "image.hmg";
  const auto folder = fuzz::Scratch() / "extracted";
  if (!fuzz::WriteFile(input, data, size)) return 0;
  std::ostringstream out, err;
  const int status = cli::Run({"inspect", input.string(), "--extract", folder.string()}, out, err);
  // The arguments are always right, so the only outcomes are done, refused (not an image) and
  // failed (the extracted files could not be written).
  if (status != 0 && status != cli::kRefusedStatus && status != cli::kFailedStatus) std::abort();
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
    ReadBack(entry.path());
  }
  std::filesystem::remove_all(folder, code);
  fuzz::RemoveFile(input);
  return 0;
}
