#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/programmer_start.h"
#include "programmer_ids.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/window_environment.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const char* text) { std::ofstream(path) << text; }

// The program's start on whatever lies where its settings file belongs (in the test program's
// own configuration folder), run as main runs it: the window is shown modally and left by Quit,
// which writes every setting.
class SettingsFileAtStart : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Starts the program and quits it; whether the window was on screen meanwhile.
  bool RunAndQuit(CSirenProgrammerDlg& window) {
    bool shown = false;
    QTimer::singleShot(0, &window, [&] {
      shown = window.isVisible();
      qobject_cast<QPushButton*>(window.control(res::programmer::kQuit))->click();
    });
    window.exec();
    return shown;
  }

  const fs::path folder = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/Halvon";
  const std::string path = (folder / "Halvon Siren Programmer.conf").string();
  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
};

// Whatever it is, the file is never opened: a FIFO cannot block the start, and a sparse file of
// 2 GiB (whose first line would turn Compression on) is neither read nor written over by Quit.
TEST_F(SettingsFileAtStart, AnUnusableFileIsToldOnceAndLeftAsItIs) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* reason;
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is not a regular file"},
      {"huge",
       [](const std::string& p) {
         WriteText(p, "[Settings]\nCompression=1\n");
         fs::resize_file(p, uint64_t(2) << 30);
       },
       "it is larger than 1 MiB"},
      {"link loop", [](const std::string& p) { fs::create_symlink(p, p); },
       "it cannot be examined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.Clear();
    c.make(path);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    {
      ProgrammerStart start(testing_support::WindowEnvironment(dir, &prompter));
      ASSERT_EQ(prompter.texts(), std::vector<std::string>{
                                      "The settings file " + path + " cannot be used: " + c.reason +
                                      ".\nThe programmer starts with its default settings and "
                                      "leaves that file as it is."});
      EXPECT_EQ(prompter.boxes().front().icon, ui::Icon::Exclamation);
      EXPECT_EQ(prompter.boxes().front().caption, "") << "the application's name";
      EXPECT_EQ(start.window().m_bCompression, 0);
      // A choice written the moment it is made goes elsewhere as well (the file is checked
      // below, after Quit).
      for (const int choice : {res::programmer::kWriteOnlyChanges, res::programmer::kMatchLoudness,
                               res::programmer::kTrimSilence}) {
        start.window().command(choice)->trigger();
      }
      EXPECT_EQ(start.window().m_bWriteOnlyChanges, 1);
      for (const char* name : {"Write Only Changes", "Match Loudness", "Trim Silence"}) {
        EXPECT_EQ(QSettings().value(QStringLiteral("Settings/") + name), 1)
            << name << " kept for the session";
      }
      EXPECT_TRUE(RunAndQuit(start.window()));
      EXPECT_EQ(start.window().result(), 2);
      EXPECT_EQ(prompter.boxes().size(), 1u);
    }
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Nothing beside it either: no lock file, no half-written copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // Once the program is gone, settings are looked for in the user's folder again.
    fs::remove(path);
    EXPECT_EQ(QSettings().fileName().toStdString(), path);
  }
}

// A regular file, or a link to one, is read and written as ever, without a word: at start, the
// moment Write Only Changes is toggled, and by Quit.
TEST_F(SettingsFileAtStart, AGoodFileIsReadAndWritten) {
  const char* text =
      "[Settings]\nUsage=2\nWrite Only Changes=1\nMatch Loudness=1\nLoudness Target=-20\n";
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "file");
    fs::remove(path);
    if (link) {
      WriteText(dir / "elsewhere.conf", text);
      fs::create_symlink(dir / "elsewhere.conf", path);
    } else {
      WriteText(path, text);
    }
    ProgrammerStart start(testing_support::WindowEnvironment(dir, &prompter));
    EXPECT_EQ(start.window().m_nUsage, 2);
    EXPECT_EQ(start.window().m_bWriteOnlyChanges, 1);
    EXPECT_EQ(start.window().SoundChoices(), (image::SoundChoices{-20.0, false}));
    start.window().command(res::programmer::kWriteOnlyChanges)->trigger();
    start.window().command(res::programmer::kTrimSilence)->trigger();
    const QSettings file(QString::fromStdString(path), QSettings::IniFormat);
    EXPECT_EQ(file.value("Settings/Write Only Changes"), 0) << "in the file before Quit";
    EXPECT_EQ(file.value("Settings/Trim Silence"), 1) << "in the file before Quit";
    EXPECT_TRUE(RunAndQuit(start.window()));
    EXPECT_TRUE(prompter.boxes().empty());
    EXPECT_EQ(QSettings().fileName().toStdString(), path);
    EXPECT_TRUE(QSettings().contains("Settings/Vol 1")) << "Quit wrote every setting";
  }
}

}  // namespace
