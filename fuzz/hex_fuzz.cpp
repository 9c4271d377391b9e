// Feeds arbitrary bytes to the firmware HEX parser as if they were a firmware file, laying
// them into a scratch buffer the size the bench HEX test uses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_hex_loader.h"
#include "ui/prompter.h"

namespace {

// Malformed files raise one box per bad record; nobody is there to read them.
class SilentPrompter final : public ui::Prompter {
 public:
  ui::Answer ShowMessage(const ui::MessageBox&) override { return ui::Answer::Ok; }
  std::optional<std::string> ChooseFile(const ui::FileDialog&) override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buffer(10000);
  SilentPrompter prompter;
  image::LayHexRecords(std::string_view(reinterpret_cast<const char*>(data), size), buffer, 256,
                       prompter);
  return 0;
}
