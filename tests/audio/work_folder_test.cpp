#include "audio/work_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "audio/riff_writer.h"
#include "audio/run_folders.h"
#include "base/text_format.h"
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

// Another user who can write in a folder on the way could put a link in place of the work
// folder: every folder from the cache folder down is the user's (or root's) alone, or the run
// is refused naming it; above a named folder only a sticky shared one (/tmp) may be open.
TEST(WorkFolder, AFolderOnTheWayThatOthersCanWriteIsRefused) {
  testing_support::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  struct Case {
    const char* name;
    const char* open;  // the folder opened to others, under dir
    mode_t mode;
    const char* requested;  // under dir; empty: the default work folder
    bool refused;
  } cases[] = {
      {"the default's Halvon folder", "cache/Halvon", 0777, "", true},
      {"the cache folder itself", "cache", 0777, "", true},
      {"the cache folder, sticky", "cache", 01777, "", true},
      {"above a named folder", "open", 0777, "open/work", true},
      {"above a named folder, sticky", "open", 01777, "open/work", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = dir.path() / c.name;
    fs::create_directories(base / c.open);
    ::chmod((base / c.open).c_str(), c.mode);
    ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    const std::string requested = *c.requested ? (base / c.requested).string() : "";
    std::string error;
    const auto taken = audio::TakeWorkFolder(requested, error);
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(!taken, c.refused) << error;
    if (c.refused) {
      EXPECT_EQ(error, base::Format("The folder %s can be changed by other users (mode %04o); only "
                                    "its owner may write in it.",
                                    (base / c.open).c_str(), unsigned(c.mode)));
    }
  }
}

// A run folder is removed only when it can be proved to be an ended run's: a folder of the
// user's, not a link, with a lock file nobody holds.
TEST(WorkFolder, EndedRunsAreRemovedButNeverThroughALink) {
  testing_support::TempDir dir;
  const std::string base = dir / "work";
  fs::create_directories(dir.path() / "elsewhere");
  testing_support::WriteBytes(dir / "elsewhere/.lock", {});
  testing_support::WriteBytes(dir / "elsewhere/recording.wav", {1});
  fs::create_directories(base);
  fs::create_directory_symlink(dir.path() / "elsewhere", base + "/run-linked");
  fs::create_directories(base + "/run-ended");
  testing_support::WriteBytes(base + "/run-ended/.lock", {});
  std::string error;
  {
    const auto run = audio::TakeRunFolder(base, error);
    ASSERT_TRUE(run) << error;
    EXPECT_FALSE(fs::exists(base + "/run-ended"));
    EXPECT_TRUE(fs::is_symlink(base + "/run-linked"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere/recording.wav"));
  }
  EXPECT_TRUE(fs::exists(dir / "elsewhere/recording.wav"));
}

// Runs that start at the same moment each get a folder of their own and keep it: cleaning up
// after ended runs never removes, nor takes the lock of, a folder another run is setting up.
TEST(WorkFolder, RunsStartingTogetherNeverTakeEachOthersFolders) {
  testing_support::TempDir dir;
  const std::string base = dir / "work";
  fs::create_directories(base);
  constexpr int kThreads = 8;
  constexpr int kRunsEach = 150;
  std::atomic<int> failures = 0;
  std::string firstFailure;
  std::mutex firstFailureLock;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRunsEach; ++i) {
          std::string error;
          const auto run = audio::TakeRunFolder(base, error);
          const bool whole = run && fs::is_regular_file(run->path() + "/.lock");
          if (whole) testing_support::WriteBytes(run->path() + "/output0.wav", {1});
          if (!whole || !fs::exists(run->path() + "/output0.wav")) {
            if (failures++ == 0) {
              const std::lock_guard lock(firstFailureLock);
              firstFailure = error.empty() ? "a run folder vanished" : error;
            }
          }
        }
      });
    }
  }
  EXPECT_EQ(failures, 0) << firstFailure;
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1)
      << "every run folder went with its run; the lock file of the folder stays";
}

}  // namespace
