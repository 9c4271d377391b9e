#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace base {

// A file written whole or not at all. The bytes go to a hidden temporary file beside the
// target, which Commit renames over it; a failure, a Cancel or a kill before that leaves the
// old file as it was and nothing under its name. A target that exists and is no regular file (a
// pipe, a terminal, a device) is written in place, never deleted or replaced. A symbolic link is
// followed: its target is replaced, the link stays.
//
// Temporary files carry the writing process's id; one that a killed run left behind is removed
// by the next output opened in that folder.
class FileOutput {
 public:
  FileOutput() = default;
  ~FileOutput();
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // False with the reason (the path and the system's words) when the output cannot be opened.
  bool Open(const std::string& path, std::string& error);
  bool Write(const void* bytes, size_t count, std::string& error);
  // Puts what was written in place of the target; false with the reason, the old file intact.
  bool Commit(std::string& error);

 private:
  void Discard();

  int m_fd = -1;
  std::string m_target;     // the file that Commit replaces
  std::string m_temporary;  // empty when writing in place
};

// Writes bytes as a FileOutput does. On failure returns false and error holds the path with the
// system's reason. A replaced file keeps its permissions.
bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string& error);

}  // namespace base
