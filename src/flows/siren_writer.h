#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flows/context.h"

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
};
Outcome SirenWriter(const Context& context, const WriterRequest& request);

}  // namespace flows
