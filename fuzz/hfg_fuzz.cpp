// Feeds arbitrary bytes to the configuration reader. Whatever it reads must write as exactly 32
// lines and read back unchanged: a read path never holds a line feed, and every int written in
// decimal reads back as itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/configuration_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const image::SirenSetup parsed = files::ParseConfiguration(text);
  const std::string written = files::FormatConfiguration(parsed);
  if (std::count(written.begin(), written.end(), '\n') != 32) std::abort();
  const image::SirenSetup reread = files::ParseConfiguration(written);
  if (!(reread == parsed)) std::abort();
  if (files::FormatConfiguration(reread) != written) std::abort();
  return 0;
}
