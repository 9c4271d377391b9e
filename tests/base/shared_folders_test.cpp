/*
 * Plants links, FIFOs and files of different owners in a sticky folder open to all and checks
 * which of them base::ReplaceFileContents writes through. SharedFolderBench builds the folders as
 * root; the write then runs under the writer's ids through RunAs, and its outcome comes back as a
 * string. The ownership test needs root and is skipped otherwise, while the test of IsSharedFolder
 * works on mode bits alone.
 */
#include "base/shared_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/file_output.h"
#include "support/other_users.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing_support::UserIds;

// A folder such as /tmp (root's when the tests run as root, open to all, sticky) and a folder of
// the writing user's own beside it, holding the file that planted links point at.
struct SharedFolderBench {
  // The members below are initialised in this order, each path from the one before, so dir must
  // stay first.
  testing_support::TempDir dir;
  std::string shared = dir / "shared";
  std::string mine = dir / "mine";
  std::string victim = mine + "/victim";
  const Bytes original = Bytes(8, 0x11);

  // The modes are set with chmod because the umask would trim those given at creation. The outer
  // folder is opened to 0755 so that a writer other than root can reach the two inside.
  explicit SharedFolderBench(UserIds writer) {
    ::chmod(dir.path().c_str(), 0755);
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    fs::create_directory(mine);
    testing_support::WriteBytes(victim, original);
    testing_support::GiveTo(mine, writer);
    testing_support::GiveTo(victim, writer);
  }
  // The owner given here is the link's, which is what the cases vary; the target keeps its own.
  std::string Link(const std::string& name, const std::string& target, UserIds owner) {
    fs::create_symlink(target, shared + "/" + name);
    testing_support::GiveTo(shared + "/" + name, owner);
    return shared + "/" + name;
  }
};

// Whoever writes (an ordinary user, or root): in a shared folder their own links and the
// folder owner's are followed, and another user's link, FIFO or file is refused, naming it,
// before a byte is written anywhere.
TEST(SharedFolders, AnotherUsersLinkFifoOrFileIsRefusedAndOwnLinksAreFollowed) {
  const auto stranger = testing_support::StrangerUser();
  if (!stranger) GTEST_SKIP() << "only root can make another user's files";
  // For root as the writer, the user's own link and the folder owner's link have the same owner,
  // so both must be followed.
  for (const UserIds writer : {testing_support::OrdinaryUser(), UserIds{0, 0}}) {
    SCOPED_TRACE("written by uid " + std::to_string(writer.uid));
    struct Case {
      const char* name;
      // The lambdas capture nothing, which lets them convert to this plain function pointer;
      // whatever they need comes in as arguments.
      std::string (*plant)(SharedFolderBench&, UserIds writer, UserIds stranger);
      const char* refusal;  // after the planted entry's path; empty: written through
    } cases[] = {
        {"the user's own link",
         [](SharedFolderBench& b, UserIds w, UserIds) { return b.Link("own", b.victim, w); }, ""},
        {"the folder owner's link",
         [](SharedFolderBench& b, UserIds, UserIds) {
           return b.Link("root", b.victim, UserIds{0, 0});
         },
         ""},
        {"another user's link",
         [](SharedFolderBench& b, UserIds, UserIds s) { return b.Link("theirs", b.victim, s); },
         " is a link owned by another user in a shared folder; name the file itself."},
        {"the user's link to another user's link",
         [](SharedFolderBench& b, UserIds w, UserIds s) {
           // Two links in a row: the writer's own link is named, but it leads to the stranger's.
           // The check has to hold at each step, not just for the name given.
           b.Link("theirs", b.victim, s);
           return b.Link("own", b.shared + "/theirs", w);
         },
         " is a link owned by another user in a shared folder; name the file itself."},
        {"another user's FIFO",
         [](SharedFolderBench& b, UserIds, UserIds s) {
           const std::string fifo = b.shared + "/fifo";
           ::mkfifo(fifo.c_str(), 0666);
           testing_support::GiveTo(fifo, s);
           return fifo;
         },
         " is a FIFO owned by another user in a shared folder; name a file of your own."},
        {"another user's file",
         [](SharedFolderBench& b, UserIds, UserIds s) {
           const std::string file = b.shared + "/file";
           // Mode 0666 lets the writer open the file as far as its permissions go, so the expected
           // refusal rests on the owner.
           testing_support::WriteBytes(file, b.original);
           ::chmod(file.c_str(), 0666);
           testing_support::GiveTo(file, s);
           return file;
         },
         " is a file owned by another user in a shared folder; name a file of your own."},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh bench for each case, since a case that is written through changes the victim.
      SharedFolderBench bench(writer);
      const std::string named = c.plant(bench, writer, *stranger);
      const std::string answer = testing_support::RunAs(writer, [&] {
        std::string error;
        return base::ReplaceFileContents(named, Bytes(4, 0x22), error) ? "written" : error;
      });
      if (std::string(c.refusal).empty()) {
        EXPECT_EQ(answer, "written");
        EXPECT_EQ(testing_support::ReadBytes(bench.victim), Bytes(4, 0x22));
        EXPECT_TRUE(fs::is_symlink(named)) << "the link stays";
      } else {
        EXPECT_TRUE(answer.ends_with(c.refusal)) << answer;
        // Looks for the shared folder and not for the named path, because with two links the entry
        // refused is the second one.
        EXPECT_NE(answer.find(bench.shared + "/"), std::string::npos) << answer;
        EXPECT_EQ(testing_support::ReadBytes(bench.victim), bench.original);
      }
    }
  }
}

TEST(SharedFolders, OnlyStickyFoldersOpenToOthersAreShared) {
  struct Case {
    mode_t mode;
    bool shared;
  } cases[] = {{01777, true}, {01770, true}, {0777, false}, {01755, false}, {0700, false}};
  for (const auto& c : cases) {
    struct stat folder {};
    // IsSharedFolder takes a stat result, so no real folder is needed. Sticky with group write
    // (01770) is enough; 0777 lacks the sticky bit, and 01755 lets nobody but the owner write.
    folder.st_mode = S_IFDIR | c.mode;
    EXPECT_EQ(base::IsSharedFolder(folder), c.shared) << std::oct << c.mode;
  }
}

}  // namespace
