#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flows/context.h"
#include "ui/prompter.h"

namespace flows {

// An image file as the Writer takes it: its first bytes, up to the largest chip's size (more
// is never written), and its whole length, so that a longer file can be refused.
struct ImageFile {
  std::vector<uint8_t> contents;
  uint64_t length = 0;
};

// The Siren Writer: an image file back into a siren's flash. The first 2 MiB of a 2 MiB chip
// are written (all of a smaller one, the file's length of a larger one).
inline constexpr uint32_t kWriterBytes = 2u << 20;

struct WriterRequest {
  // The folder the open dialog opens in; the choice updates it.
  std::string& hmgFolder;
  bool m_bVerify = true;
  // Instead of a file the user chooses: an image file read already (several sirens get one).
  const ImageFile* file = nullptr;
  // The given file's name, as the question about a file that is no siren image shows it.
  std::string fileName;
  // The given file has been asked about already (RefusalOfNonImage): several sirens written
  // from one file ask once, before any of them is touched.
  bool fileAskedAbout = false;
  // Write only what must change (see FlashJob::onlyChanges).
  bool onlyChanges = false;
};
Outcome SirenWriter(const Context& context, const WriterRequest& request);

// A file that is no siren image (a recording, anything else renamed) would leave the siren
// silent: the user is asked, No the default, before anything is erased. Nothing when the file is
// a siren image or the answer is Yes; the refusal, the siren unchanged, when No. An empty file
// is left to the Writer's own refusal.
std::optional<Outcome> RefusalOfNonImage(ui::Prompter& prompter, const ImageFile& file,
                                         const std::string& path);

}  // namespace flows
