// halvon-siren run by an ordinary user while another user has planted links, FIFOs and files in
// a shared folder such as /tmp: every output (image, copy, extracted recordings, log, work
// folder, simulated siren) refuses another user's entry before anything is read or written, and
// the user's own links keep working.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "files/configuration_file.h"
#include "support/other_users.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::UserIds;

// A shared folder (root's, open to all, sticky), and the folder of the user running the tool:
// a set-up with its recording, an image and a simulated siren, and a file that planted links
// point at.
struct Planted {
  testing_support::TempDir dir;
  // The test process itself runs as root and hands files over to this user, under whose id the
  // tool is then run.
  UserIds user = testing_support::OrdinaryUser();
  UserIds stranger;
  // These paths build on one another, and members are initialized in the order of declaration:
  // `mine` must stay above `victim` and `siren`.
  std::string shared = dir / "shared";
  std::string mine = dir / "mine";
  std::string victim = mine + "/victim";
  std::string siren = mine + "/siren.bin";
  const Bytes original = Bytes(64, 0x11);

  // The tool runs under another user id than the one that made the temporary folder, so others
  // need permission to pass through it. The modes are set with chmod because the umask would take
  // bits from a mode given at creation.
  explicit Planted(UserIds other) : stranger(other) {
    ::chmod(dir.path().c_str(), 0755);
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    fs::create_directory(mine);
    testing_support::WriteBytes(
        mine + "/voice.wav",
        testing_support::Wave16(testing_support::Sine(500, 9000, 11025, 3000), 1, 11025));
    image::SirenSetup setup;
    setup.m_strWavPath[0] = "voice.wav";
    std::string error;
    EXPECT_TRUE(files::WriteConfigurationFile(mine + "/set-up.hfg", setup, error)) << error;
    testing_support::WriteBytes(victim, original);
    // 2u << 20 is 2097152 bytes, all 0xFF, so a write that got through would show as changed
    // bytes.
    testing_support::WriteBytes(siren, Bytes(2u << 20, 0xFF));
    // The iterator lists what is inside the folder but not the folder itself, which is handed over
    // separately below. Anything a test adds to the folder later must be given to the user there
    // and then.
    for (const auto& entry : fs::recursive_directory_iterator(mine)) {
      testing_support::GiveTo(entry.path().string(), user);
    }
    testing_support::GiveTo(mine, user);
  }
  // An entry of the stranger's (or the user's) in the shared folder.
  std::string Link(const std::string& name, const std::string& target, bool theirs = true) {
    // Both kinds of link point at files of the user's own, so the owner of the link is the only
    // thing that differs between a refused link and a followed one.
    fs::create_symlink(target, shared + "/" + name);
    testing_support::GiveTo(shared + "/" + name, theirs ? stranger : user);
    return shared + "/" + name;
  }
  // Nothing reads from the other end, so a tool that simply opened the FIFO for writing would wait
  // without end. The time limit in Run turns that into a failure.
  std::string Fifo(const std::string& name) {
    ::mkfifo((shared + "/" + name).c_str(), 0666);
    testing_support::GiveTo(shared + "/" + name, stranger);
    return shared + "/" + name;
  }
  // The mode lets everybody write, so that the refusal rests on who owns the file and not on its
  // permissions.
  std::string File(const std::string& name, const Bytes& bytes) {
    testing_support::WriteBytes(shared + "/" + name, bytes);
    ::chmod((shared + "/" + name).c_str(), 0666);
    testing_support::GiveTo(shared + "/" + name, stranger);
    return shared + "/" + name;
  }
  // Built by the tool as the user, inside the user's own folder, so none of the planted entries is
  // involved.
  std::string Image() {
    const std::string image = mine + "/image.hmg";
    EXPECT_EQ(
        Run({"build-image", mine + "/set-up.hfg", "-o", image, "--work-dir", mine + "/work"}).first,
        0);
    return image;
  }
  // Returns the exit status with the tool's output. A run that hangs for 60 seconds or dies from a
  // signal gives -1, which no test expects, so it shows up as a wrong status along with what was
  // printed. The cache is put in the user's folder, where the tool may write.
  std::pair<int, std::string> Run(const std::vector<std::string>& arguments) {
    testing_support::ToolProcess tool(arguments, {"XDG_CACHE_HOME=" + mine + "/cache"},
                                      {.asUser = user});
    const auto status = tool.WaitWithin(std::chrono::seconds(60));
    if (!status || !WIFEXITED(*status)) return {-1, "hung or killed: " + tool.output()};
    return {WEXITSTATUS(*status), tool.output()};
  }
};

// Each of these endings is searched for directly after the path of the planted entry, so the
// message has to name that entry and not what it leads to.
constexpr const char* kLink =
    " is a link owned by another user in a shared folder; name the file itself.";
constexpr const char* kFifo =
    " is a FIFO owned by another user in a shared folder; name a file of your own.";
constexpr const char* kFile =
    " is a file owned by another user in a shared folder; name a file of your own.";

TEST(SharedFolders, EveryOutputRefusesAnotherUsersEntry) {
  const auto stranger = testing_support::StrangerUser();
  if (!stranger) GTEST_SKIP() << "only root can make another user's files";
  struct Case {
    const char* name;
    // The command line, with what it names planted; the entry that must be named.
    std::vector<std::string> (*arrange)(Planted&, std::string& named);
    const char* refusal;
    // 3 for the image, the copy, the log and the extraction folder; 1 for the work folder and the
    // simulated siren.
    int status;
  } cases[] = {
      {"the image through their link",
       [](Planted& p, std::string& named) {
         named = p.Link("image.hmg", p.victim);
         return std::vector<std::string>{"build-image", p.mine + "/set-up.hfg", "-o",
                                         named,         "--work-dir",           p.mine + "/work"};
       },
       kLink, 3},
      {"the Reader's copy into their FIFO",
       [](Planted& p, std::string& named) {
         named = p.Fifo("copy.hmg");
         return std::vector<std::string>{"read", named, "--cable", "sim:" + p.siren};
       },
       kFifo, 3},
      {"the log over their file",
       [](Planted& p, std::string& named) {
         named = p.File("sirens.jsonl", p.original);
         return std::vector<std::string>{"write",          p.Image(), "--cable",
                                         "sim:" + p.siren, "--log",   named};
       },
       kFile, 3},
      {"extracted recordings through their folder link",
       [](Planted& p, std::string& named) {
         // Made by root and then given to the user. Otherwise a plain lack of permission could
         // stop the tool, and the case would say nothing about the link.
         fs::create_directory(p.mine + "/extracted");
         testing_support::GiveTo(p.mine + "/extracted", p.user);
         named = p.Link("extract", p.mine + "/extracted");
         return std::vector<std::string>{"inspect", p.Image(), "--extract", named};
       },
       kLink, 3},
      {"the work folder through their link",
       [](Planted& p, std::string& named) {
         fs::create_directory(p.mine + "/work-elsewhere");
         testing_support::GiveTo(p.mine + "/work-elsewhere", p.user);
         named = p.Link("work", p.mine + "/work-elsewhere");
         return std::vector<std::string>{"build-image",       p.mine + "/set-up.hfg", "-o",
                                         p.mine + "/out.hmg", "--work-dir",           named};
       },
       kLink, 1},
      {"the simulated siren in their file",
       [](Planted& p, std::string& named) {
         // As large as the usable siren file, so its size cannot be the reason for the refusal.
         named = p.File("siren.bin", Bytes(2u << 20, 0x5A));
         return std::vector<std::string>{"write", p.Image(), "--cable", "sim:" + named};
       },
       kFile, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of folders for each case, so that names used in one do not collide with another
    // and the checks below start from a known state.
    Planted planted(*stranger);
    std::string named;
    const auto arguments = c.arrange(planted, named);
    // Read after the arranging, which may itself run the tool to build an image, so that a
    // difference can only come from the run under test.
    const Bytes sirenBefore = testing_support::ReadBytes(planted.siren);
    const auto [status, err] = planted.Run(arguments);
    EXPECT_EQ(status, c.status) << err;
    EXPECT_NE(err.find(named + c.refusal), std::string::npos) << err;
    EXPECT_EQ(testing_support::ReadBytes(planted.victim), planted.original);
    EXPECT_EQ(testing_support::ReadBytes(planted.siren), sirenBefore) << "the siren untouched";
    // In the cases that do not make these folders, this check and the next hold by themselves.
    EXPECT_FALSE(fs::exists(planted.mine + "/extracted/message1.wav"));
    EXPECT_TRUE(!fs::exists(planted.mine + "/work-elsewhere") ||
                fs::is_empty(planted.mine + "/work-elsewhere"));
  }
  // Their entries stay as they were.
  Planted planted(*stranger);
  // The loop looks at the targets and the siren; this run looks at the stranger's own file, which
  // must not have gained a log line.
  const std::string file = planted.File("sirens.jsonl", planted.original);
  planted.Run({"write", planted.Image(), "--cable", "sim:" + planted.siren, "--log", file});
  EXPECT_EQ(testing_support::ReadBytes(file), planted.original);
}

TEST(SharedFolders, TheUsersOwnLinkIsFollowed) {
  const auto stranger = testing_support::StrangerUser();
  if (!stranger) GTEST_SKIP() << "only root can make a shared folder of root's";
  Planted planted(*stranger);
  const std::string link = planted.Link("image.hmg", planted.victim, /*theirs=*/false);
  const auto [status, err] = planted.Run({"build-image", planted.mine + "/set-up.hfg", "-o", link,
                                          "--work-dir", planted.mine + "/work"});
  EXPECT_EQ(status, 0) << err;
  // Replacing the link with a new file, as a rename over it would, must not happen: the link stays
  // and its target gets the bytes.
  EXPECT_TRUE(fs::is_symlink(link));
  // The target had 64 bytes before, so this size can only come from the new image.
  EXPECT_GT(fs::file_size(planted.victim), 8448u) << "the image went where the link points";
}

}  // namespace
