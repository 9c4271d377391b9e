// Feeds arbitrary bytes to the firmware HEX parser as if they were a firmware file, laying
// them into a scratch buffer the size the bench HEX test uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "image/firmware_hex_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buffer(10000);
  fuzz::SilentPrompter prompter;
  image::LayHexRecords(std::string_view(reinterpret_cast<const char*>(data), size), buffer, 256,
                       prompter);
  return 0;
}
