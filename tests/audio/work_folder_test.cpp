#include "audio/work_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "audio/riff_writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// A folder named for the work: used when new, empty or the program's own, and only when the
// user alone can write in it.
TEST(WorkFolder, ANamedFolderIsUsedOnlyWhenItIsSafeAndTheProgramsOwn) {
  testing_support::TempDir dir;
  struct Case {
    const char* name;
    void (*arrange)(const std::string& folder);
    const char* error;  // %s: the folder; empty: used
  } cases[] = {
      {"new", [](const std::string&) {}, ""},
      {"empty", [](const std::string& f) { fs::create_directory(f); }, ""},
      {"marked",
       [](const std::string& f) {
         fs::create_directory(f);
         testing_support::WriteBytes(f + "/" + audio::kWorkFolderMarker, {});
         testing_support::WriteBytes(f + "/output0.wav", {1});
       },
       ""},
      {"the user's files",
       [](const std::string& f) {
         fs::create_directory(f);
         testing_support::WriteBytes(f + "/output0.wav", {1});
       },
       "The folder %s holds files that are not this program's; choose an empty folder."},
      {"open to everyone",
       [](const std::string& f) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0777);
       },
       "The folder %s can be changed by other users (mode 0777); only its owner may write in it."},
      {"open to the group",
       [](const std::string& f) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0770);
       },
       "The folder %s can be changed by other users (mode 0770); only its owner may write in it."},
      {"a file", [](const std::string& f) { testing_support::WriteBytes(f, {1}); },
       "%s is not a folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    c.arrange(folder);
    std::string error;
    const auto taken = audio::TakeWorkFolder(folder, error);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(taken) << error;
      EXPECT_EQ(*taken, folder);
      EXPECT_EQ(ModeOf(folder) & 022, 0u);
      EXPECT_TRUE(fs::is_regular_file(folder + "/" + audio::kWorkFolderMarker));
    } else {
      EXPECT_FALSE(taken);
      char expected[512];
      std::snprintf(expected, sizeof expected, c.error, folder.c_str());
      EXPECT_EQ(error, expected);
    }
  }
}

TEST(WorkFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  testing_support::TempDir dir;
  const std::string folder = dir / "theirs";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(audio::TakeWorkFolder(folder, error));
  EXPECT_EQ(error, "The folder " + folder + " belongs to another user.");
}

// Two runs given one folder cannot mix their files: the second is told and stops.
TEST(WorkFolder, ANamedFolderHeldByAnotherRunIsRefused) {
  testing_support::TempDir dir;
  const std::string folder = dir / "work";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  const std::string marker = folder + "/" + audio::kWorkFolderMarker;
  const int other = ::open(marker.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::string error;
  EXPECT_FALSE(audio::TakeWorkFolder(folder, error));
  EXPECT_EQ(error, "The folder " + folder + " is in use by another run of this program.");
  ::close(other);
  EXPECT_TRUE(audio::TakeWorkFolder(folder, error)) << error;
  EXPECT_TRUE(audio::TakeWorkFolder(folder + "/", error)) << "held once, named twice";
}

// In the default folder each process has a sub-folder of its own; those of processes that have
// ended (their lock is free) are removed, those of running ones stay.
TEST(WorkFolder, TheDefaultGivesEachProcessItsOwnSubFolder) {
  testing_support::TempDir dir;
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  const std::string base = dir / "Halvon/work";
  fs::create_directories(base + "/run-ended");
  testing_support::WriteBytes(base + "/run-ended/.lock", {});
  testing_support::WriteBytes(base + "/run-ended/output0.wav", {1});
  fs::create_directories(base + "/run-alive");
  const std::string aliveLock = base + "/run-alive/.lock";
  testing_support::WriteBytes(aliveLock, {});
  const int alive = ::open(aliveLock.c_str(), O_RDWR);
  ASSERT_EQ(::flock(alive, LOCK_EX), 0);
  ::chmod((dir / "Halvon").c_str(), 0700);
  ::chmod(base.c_str(), 0700);

  std::string error;
  const auto taken = audio::TakeWorkFolder("", error);
  ::close(alive);
  ASSERT_TRUE(taken) << error;
  EXPECT_EQ(fs::path(*taken).parent_path(), fs::path(base));
  EXPECT_EQ(fs::path(*taken).filename().string().rfind("run-", 0), 0u);
  EXPECT_EQ(ModeOf(*taken), 0700u);
  EXPECT_FALSE(fs::exists(base + "/run-ended"));
  EXPECT_TRUE(fs::exists(base + "/run-alive"));
  EXPECT_EQ(audio::TakeWorkFolder("", error), taken) << "the same for the whole process";
  ::unsetenv("XDG_CACHE_HOME");
}

TEST(WorkFolder, WithoutHomeTheDefaultIsInThePasswordDatabasesHome) {
  const char* home = std::getenv("HOME");
  const std::string saved = home != nullptr ? home : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_CACHE_HOME");
  const std::string folder = audio::DefaultWorkFolder();
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(folder, std::string(user->pw_dir) + "/.cache/Halvon/work");
}

// A link planted under a temporary file's name is not followed.
TEST(WorkFolder, WorkFilesAreNeverWrittenThroughALink) {
  testing_support::TempDir dir;
  const std::string victim = dir / "victim";
  testing_support::WriteBytes(victim, {1, 2, 3});
  const std::string planted = dir / "output0.wav";
  fs::create_symlink(victim, planted);
  std::string error;
  EXPECT_FALSE(audio::WritePlainWave(planted, std::vector<uint8_t>(16, 0),
                                     std::vector<uint8_t>(4, 0), audio::WaveDestination::WorkFile,
                                     &error));
  EXPECT_EQ(error, planted + ": Too many levels of symbolic links");
  EXPECT_EQ(testing_support::ReadBytes(victim), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
