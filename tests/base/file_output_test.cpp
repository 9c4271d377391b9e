#include "base/file_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/other_users.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

size_t EntriesIn(const fs::path& folder) {
  return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode;
}

TEST(FileOutput, ReplacesAFileWholeAndKeepsItsPermissions) {
  testing_support::TempDir dir;
  const std::string path = dir / "image.hmg";
  testing_support::WriteBytes(path, Bytes(10, 1));
  ::chmod(path.c_str(), 0640);
  std::string error;
  ASSERT_TRUE(base::ReplaceFileContents(path, Bytes(300, 2), error)) << error;
  EXPECT_EQ(testing_support::ReadBytes(path), Bytes(300, 2));
  EXPECT_EQ(ModeOf(path) & 07777, 0640u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file is left";
}

// Whatever stops the writing before Commit (a failure, a Cancel, the program ending) leaves
// the old file as it was.
TEST(FileOutput, WithoutCommitTheOldFileStaysAndNothingIsLeft) {
  testing_support::TempDir dir;
  const std::string path = dir / "image.hmg";
  testing_support::WriteBytes(path, Bytes(10, 1));
  {
    base::FileOutput output;
    std::string error;
    ASSERT_TRUE(output.Open(path, error)) << error;
    ASSERT_TRUE(output.Write(Bytes(5000, 7).data(), 5000, error)) << error;
    EXPECT_EQ(testing_support::ReadBytes(path), Bytes(10, 1)) << "not before Commit";
  }
  EXPECT_EQ(testing_support::ReadBytes(path), Bytes(10, 1));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// A write that the system refuses (here a file size limit, as a full disk would) fails with
// the system's reason and leaves the old file.
TEST(FileOutput, AFailedWriteLeavesTheOldFile) {
  testing_support::TempDir dir;
  const std::string path = dir / "image.hmg";
  testing_support::WriteBytes(path, Bytes(10, 1));
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string error;
  const bool written = base::ReplaceFileContents(path, Bytes(100000, 2), error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find(path + ": File too large"), std::string::npos) << error;
  EXPECT_EQ(testing_support::ReadBytes(path), Bytes(10, 1));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(FileOutput, ALinkStaysAndItsTargetIsReplaced) {
  testing_support::TempDir dir;
  fs::create_directory(dir.path() / "real");
  const std::string target = dir / "real/image.hmg";
  testing_support::WriteBytes(target, Bytes(10, 1));
  const std::string link = dir / "image.hmg";
  fs::create_symlink(target, link);
  std::string error;
  ASSERT_TRUE(base::ReplaceFileContents(link, Bytes(20, 2), error)) << error;
  EXPECT_TRUE(S_ISLNK(ModeOf(link)));
  EXPECT_EQ(testing_support::ReadBytes(target), Bytes(20, 2));
}

// A pipe or a device is written in place, never deleted or replaced by a regular file.
TEST(FileOutput, APipeOrADeviceIsWrittenInPlace) {
  testing_support::TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(base::ReplaceFileContents(fifo, Bytes(3, 1), error)) << "nobody reads it";
  EXPECT_EQ(error, fifo + ": no program is reading from it");
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));

  Bytes received;
  std::thread reader([&] { received = testing_support::ReadBytes(fifo); });
  // The writer waits for the reader to open its end, then writes.
  bool written = false;
  for (int attempt = 0; attempt < 500 && !written; ++attempt) {
    written = base::ReplaceFileContents(fifo, Bytes(3, 9), error);
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_TRUE(written) << error;
  EXPECT_EQ(received, Bytes(3, 9));
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));

  ASSERT_TRUE(base::ReplaceFileContents("/dev/null", Bytes(3, 1), error)) << error;
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
}

// A run killed while writing leaves its hidden temporary file; the next output opened in that
// folder removes it, and only such files of processes that have ended.
TEST(FileOutput, TheNextOutputRemovesWhatAKilledRunLeft) {
  testing_support::TempDir dir;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string left = dir / (".image.hmg.halvon-" + std::to_string(ended) + "-abcdef");
  const std::string ours = dir / (".other.hmg.halvon-" + std::to_string(::getpid()) + "-abcdef");
  const std::string users = dir / ".image.hmg.halvon-notes";
  for (const auto& path : {left, ours, users}) testing_support::WriteBytes(path, {1});
  std::string error;
  ASSERT_TRUE(base::ReplaceFileContents(dir / "image.hmg", Bytes(4, 2), error)) << error;
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(ours)) << "a live process's file stays";
  EXPECT_TRUE(fs::exists(users)) << "a name not of this program's form stays";
}

// A name as long as the file system takes still gets its hidden temporary file beside it.
TEST(FileOutput, ANameOfAnyLengthTheFolderTakesIsWritten) {
  testing_support::TempDir dir;
  for (const size_t length : {size_t(1), size_t(234), size_t(255)}) {
    const std::string path = dir / std::string(length, 'n');
    std::string error;
    EXPECT_TRUE(base::ReplaceFileContents(path, Bytes(3, 4), error)) << length << ": " << error;
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
    fs::remove(path);
  }
}

// Root writing over a user's file (a service script run by root) leaves it the user's.
TEST(FileOutput, AFileReplacedByRootKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can write another user's file";
  testing_support::TempDir dir;
  const std::string path = dir / "image.hmg";
  testing_support::WriteBytes(path, Bytes(10, 1));
  const testing_support::UserIds user = testing_support::OrdinaryUser();
  testing_support::GiveTo(path, user);
  std::string error;
  ASSERT_TRUE(base::ReplaceFileContents(path, Bytes(20, 2), error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, user.uid);
  EXPECT_EQ(info.st_gid, user.gid);
  EXPECT_EQ(testing_support::ReadBytes(path), Bytes(20, 2));
}

// A new file is made whole or not at all, and never over one that is there already.
TEST(FileOutput, CreatingNeverReplacesAFileThatIsThere) {
  testing_support::TempDir dir;
  const std::string path = dir / "siren.bin";
  std::string error;
  EXPECT_EQ(base::CreateFileContents(path, Bytes(6, 1), error), base::Creation::Created) << error;
  EXPECT_EQ(base::CreateFileContents(path, Bytes(9, 2), error), base::Creation::Exists);
  EXPECT_EQ(testing_support::ReadBytes(path), Bytes(6, 1));
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file is left";
}

// The copy for standard output has no name anywhere: nothing is left whatever ends the process.
TEST(FileOutput, AnAnonymousCopyHasNoNameAndIsReadBack) {
  testing_support::TempDir dir;
  base::FileOutput copy;
  std::string error;
  ASSERT_TRUE(copy.OpenAnonymous(dir.path().string(), error)) << error;
  ASSERT_TRUE(copy.Write(Bytes(300, 5).data(), 300, error)) << error;
  ASSERT_TRUE(copy.Commit(error)) << error;
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
  Bytes back(301);
  EXPECT_EQ(::pread(copy.descriptor(), back.data(), back.size(), 0), 300);
  back.resize(300);
  EXPECT_EQ(back, Bytes(300, 5));
}

}  // namespace
