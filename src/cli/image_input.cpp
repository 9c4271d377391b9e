#include "cli/image_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/input_file.h"
#include "spi/flash_chips.h"

namespace cli {
namespace {

// Reads up to `limit` bytes; false on a read error.
bool ReadUpTo(std::FILE* file, uint64_t limit, std::vector<uint8_t>& bytes) {
  constexpr size_t kChunk = 64 * 1024;
  while (bytes.size() < limit) {
    const size_t start = bytes.size();
    bytes.resize(start + size_t(std::min<uint64_t>(kChunk, limit - start)));
    const size_t got = std::fread(bytes.data() + start, 1, bytes.size() - start, file);
    bytes.resize(start + got);
    if (got == 0) return std::ferror(file) == 0;
  }
  return true;
}

}  // namespace

std::optional<ImageInput> ReadImageInput(const std::string& path, std::string& reason) {
  ImageInput input;
  if (path == "-") {
    // One byte past the largest chip tells a file that is too long without reading it all.
    if (!ReadUpTo(stdin, uint64_t(spi::kLargestFlashBytes) + 1, input.contents)) {
      reason = std::string("standard input: ") + std::strerror(errno);
      return std::nullopt;
    }
    input.length = input.contents.size();
    input.contents.resize(std::min<size_t>(input.contents.size(), spi::kLargestFlashBytes));
    return input;
  }
  base::UniqueFile file = base::OpenRegularFile(path, reason);
  if (!file) return std::nullopt;
  input.length = base::FileSize(file.get());
  const uint64_t wanted = std::min<uint64_t>(input.length, spi::kLargestFlashBytes);
  if (!ReadUpTo(file.get(), wanted, input.contents) || input.contents.size() != wanted) {
    reason = path + ": could not be read whole";
    return std::nullopt;
  }
  return input;
}

bool CopyFileTo(const std::string& path, std::ostream& out, std::string& reason) {
  base::UniqueFile file = base::OpenRegularFile(path, reason);
  if (!file) return false;
  std::vector<char> chunk(64 * 1024);
  size_t got = 0;
  do {
    got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    out.write(chunk.data(), std::streamsize(got));
  } while (got == chunk.size() && out);
  if (std::ferror(file.get()) != 0) {
    reason = path + ": could not be read whole";
    return false;
  }
  if (!out.flush()) {
    reason = "standard output could not take every byte";
    return false;
  }
  return true;
}

}  // namespace cli
