#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace base {

// A file written whole or not at all. The bytes go to a hidden temporary file beside the
// target, which Commit renames over it; a failure, a Cancel or a kill before that leaves the
// old file as it was and nothing under its name. A target that exists and is no regular file (a
// pipe, a terminal, a device) is written in place, never deleted or replaced. A symbolic link of
// the user's own is followed: its target is replaced, the link stays. In a shared folder such
// as /tmp, another user's link, FIFO or file is refused before anything is written (see
// CheckOutputPath). A replaced file keeps its permissions, and its owner and group where the
// user may give them (root always can).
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
  // A file with no name in any folder, readable by this user only, which goes with the process
  // however it ends: for bytes that must be whole before they are passed on (standard output).
  // Commit keeps it open for reading through descriptor().
  bool OpenAnonymous(const std::string& folder, std::string& error);
  bool Write(const void* bytes, size_t count, std::string& error);
  // Puts what was written in place of the target; false with the reason, the old file intact.
  bool Commit(std::string& error);
  // The open file; -1 when there is none.
  int descriptor() const { return m_fd; }

 private:
  void Discard();

  int m_fd = -1;
  bool m_anonymous = false;
  std::string m_target;     // the file that Commit replaces
  std::string m_temporary;  // empty when writing in place or anonymously
};

// Writes bytes as a FileOutput does. On failure returns false and error holds the path with the
// system's reason.
bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string& error);

// Writes bytes as a new file at path, whole or not at all, and never over anything: when path
// exists already (another program made it meanwhile) nothing is written and Exists is the
// answer. The new file gets the usual permissions.
enum class Creation { Created, Exists, Failed };
Creation CreateFileContents(const std::string& path, std::span<const uint8_t> bytes,
                            std::string& error);

}  // namespace base
