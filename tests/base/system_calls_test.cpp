#include "base/system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file's name can hold any byte but '/' and NUL: a line break or a terminal's escape
// sequence in it must reach the screen as text.
TEST(SystemCalls, PathsAreShownWithTheirControlCharactersWrittenOut) {
  struct Case {
    std::string path;
    std::string shown;
  } cases[] = {
      {"/home/user/sirens/gas alarm.hmg", "/home/user/sirens/gas alarm.hmg"},
      {"/tmp/a\nb", "/tmp/a\\nb"},
      {"/tmp/\x1b[2Jcleared", "/tmp/\\x1b[2Jcleared"},
      {"tab\there\r", "tab\\there\\r"},
      {"del\x7f", "del\\x7f"},
      {"Ääni.wav", "Ääni.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::ShownPath(c.path), c.shown) << c.shown;
  EXPECT_EQ(base::WithoutControlCharacters("line one\nline \x1b]0;two\x07"),
            "line one\nline \\x1b]0;two\\x07");
  EXPECT_EQ(base::PathReason("a\nb", ENOENT), "a\\nb: No such file or directory");
}

// Removing a folder removes a link in it, never what the link points at.
TEST(SystemCalls, RemovingATreeNeverFollowsALink) {
  testing_support::TempDir dir;
  fs::create_directories(dir.path() / "keep");
  testing_support::WriteBytes(dir / "keep/file", {1});
  fs::create_directories(dir.path() / "tree/inner");
  testing_support::WriteBytes(dir / "tree/inner/data", {2});
  fs::create_directory_symlink(dir.path() / "keep", dir.path() / "tree/folder-link");
  fs::create_symlink(dir.path() / "keep/file", dir.path() / "tree/inner/file-link");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(base::RemoveTreeAt(folder, "tree"));
  ::close(folder);
  EXPECT_FALSE(fs::exists(dir.path() / "tree"));
  EXPECT_TRUE(fs::exists(dir.path() / "keep/file"));
}

}  // namespace
