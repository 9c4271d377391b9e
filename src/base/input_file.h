#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace base {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for reading only when it is a regular file, and finds that out without
// blocking: a FIFO, a device or a folder named as an input would otherwise hang the program or
// be read without end. Nothing, with the reason ("<path>: not a regular file", or the path with
// the system's words), otherwise.
UniqueFile OpenRegularFile(const std::string& path, std::string& reason);

// The size of a file that OpenRegularFile opened.
uint64_t FileSize(std::FILE* file);

// The whole of a regular file of at most maxBytes; nothing, with the reason, for anything else
// ("<path>: larger than <maxBytes> bytes" for a longer one).
std::optional<std::string> ReadRegularFile(const std::string& path, uint64_t maxBytes,
                                           std::string& reason);

}  // namespace base
