/*
 * Lays out files, a FIFO, a folder and links in one temporary folder, then asks
 * base::CheckSmallRegularFile about each path with the same bound. Links are judged by what they
 * lead to, and a path that leads nowhere is no problem, unlike one that cannot be examined.
 */
#include "base/file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::FileProblem;

// Each answer comes from stat alone: a FIFO without a writer would block any open, and a
// sparse file of 2 GiB costs nothing until it is read.
TEST(SmallRegularFile, OnlyARegularFileWithinTheBoundPasses) {
  constexpr uint64_t kBound = 1 << 20;
  testing_support::TempDir dir;
  auto sized = [&](const std::string& name, uint64_t size) {
    testing_support::WriteBytes(dir / name, {'[', 'S', ']'});
    fs::resize_file(dir / name, size);
  };
  sized("small", 3);
  sized("bound", kBound);
  // The bound itself still passes: 1048576 bytes are accepted and 1048577 are TooLarge.
  sized("over", kBound + 1);
  sized("huge", uint64_t(2) << 30);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "small", dir / "link-to-small");
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  fs::create_symlink(dir / "missing", dir / "dangling");
  // A link to itself never resolves, so stat fails with ELOOP, not with the ENOENT of a missing
  // file.
  fs::create_symlink(dir / "loop", dir / "loop");

  // The last row goes through a regular file as if it were a folder; that is ENOTDIR, so it
  // differs from "missing".
  struct Case {
    std::string path;
    std::optional<FileProblem> problem;
  } cases[] = {{dir / "small", std::nullopt},
               {dir / "bound", std::nullopt},
               {dir / "link-to-small", std::nullopt},
               {dir / "missing", std::nullopt},
               {dir / "dangling", std::nullopt},
               {dir / "over", FileProblem::TooLarge},
               {dir / "huge", FileProblem::TooLarge},
               {dir / "fifo", FileProblem::NotRegular},
               {dir / "link-to-fifo", FileProblem::NotRegular},
               {dir / "folder", FileProblem::NotRegular},
               {"/dev/null", FileProblem::NotRegular},
               {dir / "loop", FileProblem::Unexaminable},
               {dir / "small/below", FileProblem::Unexaminable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(base::CheckSmallRegularFile(c.path, kBound), c.problem);
  }
}

}  // namespace
