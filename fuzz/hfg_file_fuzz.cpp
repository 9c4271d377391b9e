// Reads arbitrary bytes from a real file as a configuration, as Load Configuration and
// build-image do. A file that reads must read as its bytes parse, save, and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/configuration_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = fuzz::Scratch() / "setup.hfg";
  const auto saved = fuzz::Scratch() / "saved.hfg";
  if (!fuzz::WriteFile(input, data, size)) return 0;
  const auto setup = files::ReadConfigurationFile(input.string());
  if (setup) {
    // Reading stops after the 32 lines, which are all a parse of the whole file looks at.
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    if (!(*setup == files::ParseConfiguration(whole))) std::abort();
    // What was read is what the window shows and may save again.
    std::string error;
    if (!files::WriteConfigurationFile(saved.string(), *setup, error)) std::abort();
    const auto reread = files::ReadConfigurationFile(saved.string());
    if (!reread || !(*reread == *setup)) std::abort();
    fuzz::RemoveFile(saved);
  }
  fuzz::RemoveFile(input);
  return 0;
}
