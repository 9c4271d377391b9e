// Feeds arbitrary bytes to the firmware HEX parser as if they were a firmware file, laying
// them into a scratch buffer the size the bench HEX test uses, and to the check of a whole
// firmware file, whose damage must name a line the text has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "image/firmware_hex_check.h"
#include "image/firmware_hex_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> buffer(10000);
  fuzz::SilentPrompter prompter;
  image::LayHexRecords(text, buffer, 256, prompter);

  if (const auto damage = image::CheckHexText(text)) {
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    if (damage->reason.empty() || damage->line < 1 || damage->line > lines) std::abort();
  }
  return 0;
}
