// What the fuzz targets share: a prompter that shows nothing and a scratch folder of the
// process's own for the targets that go through real files.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "ui/prompter.h"

namespace fuzz {

// Malformed input raises boxes; nobody is there to read them. OK is what a user would click,
// and a question answered OK goes on the way the flows expect of a user who accepts.
class SilentPrompter final : public ui::Prompter {
 public:
  ui::Answer ShowMessage(const ui::MessageBox&) override { return ui::Answer::Ok; }
  std::optional<std::string> ChooseFile(const ui::FileDialog&) override { return std::nullopt; }
};

// Made once per process with mkdtemp, so that parallel fuzzers and test replays never share
// files; removed with what it holds when the process ends normally. $TMPDIR when set, else
// /dev/shm when there is one: the program fsyncs what it saves, and on tmpfs that costs
// nothing, where on a disk it slows a target down tenfold.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    for (const char* base : {tmp != nullptr && tmp[0] == '/' ? tmp : "/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/halvon-fuzz-XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
        return;
      }
    }
    std::perror("mkdtemp");
    std::abort();
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline const std::filesystem::path& Scratch() {
  static const ScratchFolder folder;
  return folder.path();
}

// Replaces the file with the bytes; false when it cannot (the input is then skipped).
inline bool WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // An empty input may come with a null pointer, which fwrite must not be handed.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// Removes a file the target made; a file that is already gone is fine.
inline void RemoveFile(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace fuzz
