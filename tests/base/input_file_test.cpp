#include "base/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

// Whatever is named as an input, the answer comes at once: a FIFO without a writer, a device
// that never ends and a folder are refused before anything is read.
TEST(InputFile, OnlyARegularFileIsOpened) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "file", {1, 2, 3});
  ::mkfifo((dir / "fifo").c_str(), 0600);
  struct Case {
    std::string path;
    std::string reason;  // empty: opens
  } cases[] = {{dir / "file", ""},
               {dir / "fifo", dir / "fifo: not a regular file"},
               {"/dev/zero", "/dev/zero: not a regular file"},
               {dir.path().string(), dir.path().string() + ": not a regular file"},
               {dir / "missing", dir / "missing: No such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason;
    const base::UniqueFile file = base::OpenRegularFile(c.path, reason);
    EXPECT_EQ(file != nullptr, c.reason.empty());
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(InputFile, ReadingStopsAtItsBound) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "file", std::vector<uint8_t>(100, 7));
  std::string reason;
  EXPECT_EQ(base::ReadRegularFile(dir / "file", 100, reason), std::string(100, 7));
  EXPECT_FALSE(base::ReadRegularFile(dir / "file", 99, reason));
  EXPECT_EQ(reason, dir / "file: larger than 99 bytes");
}

}  // namespace
