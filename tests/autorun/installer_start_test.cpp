// How Install starts the installer on a medium that may have lost its execute permissions (a FAT
// stick mounted without showexec), and why it says it cannot.
#include "autorun/installer_start.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtTest/QTest>
#include <filesystem>
#include <string>

#include "autorun/halvon_autorun_dlg.h"
#include "support/other_users.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Describe(const autorun::InstallerCommand& command) {
  return (command.program + "|" + command.arguments.join('|') + "|" + command.problem)
      .toStdString();
}

void WriteText(const fs::path& path, const std::string& text) {
  testing_support::WriteBytes(path.string(), std::vector<uint8_t>(text.begin(), text.end()));
}

// Checked as an ordinary user, since root may read any file.
TEST(InstallerStart, FollowsWhatTheFileAllows) {
  testing_support::TempDir dir;
  const testing_support::UserIds user = testing_support::OrdinaryUser();
  const fs::path medium = dir.path() / "Halvon Medium's disc";
  fs::create_directories(medium / "folder");
  struct Case {
    const char* name;
    const char* content;  // null: no file there
    fs::perms mode;
    const char* program;  // "=": the installer itself
    bool shell;           // the installer is the shell's argument
    const char* problem;
  };
  const Case cases[] = {
      {"executable", "#!/bin/sh\n", fs::perms(0755), "=", false, ""},
      {"readable script", "exit 0\n", fs::perms(0644), "/bin/sh", true, ""},
      {"readable program binary",
       "\x7f"
       "ELF\2\1\1",
       fs::perms(0644), "", false, "the file is not allowed to run"},
      {"unreadable", "exit 0\n", fs::perms(0200), "", false, "the file cannot be read"},
      {"missing", nullptr, fs::perms(0644), "", false, "the file is missing"},
      {"folder", nullptr, fs::perms(0755), "", false, "it is not a file"},
  };
  testing_support::GiveTo(dir.path().string(), user);
  testing_support::GiveTo(medium.string(), user);
  testing_support::GiveTo((medium / "folder").string(), user);
  for (const Case& c : cases) {
    const fs::path installer = medium / c.name;
    if (c.content != nullptr) {
      WriteText(installer, c.content);
      fs::permissions(installer, c.mode);
      testing_support::GiveTo(installer.string(), user);
    }
    const QString path = QString::fromStdString(installer.string());
    autorun::InstallerCommand expected{
        std::string(c.program) == "=" ? path : QString::fromLatin1(c.program),
        c.shell ? QStringList{path} : QStringList{}, QString::fromLatin1(c.problem)};
    EXPECT_EQ(
        testing_support::RunAs(user, [&] { return Describe(autorun::PlanInstallerStart(path)); }),
        Describe(expected))
        << c.name;
  }
}

// The real start: the installer, a script without execute permission, runs through /bin/sh
// with no arguments of its own, in the launcher's working folder; the blanks and quotes of the
// medium's name reach it unharmed, since no shell command is built from them.
TEST(InstallerStart, AReadableScriptRunsThroughTheShell) {
  testing_support::TempDir dir;
  const fs::path medium = dir.path() / "Halvon Medium's \"disc\" $(false)";
  const fs::path installer = medium / "Programs" / "setup";
  fs::create_directories(installer.parent_path());
  WriteText(installer,
            "printf '%s\\n' \"$#\" \"$(pwd -P)\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.ran\"\n");
  fs::permissions(installer, fs::perms(0644));

  testing_support::ScriptedPrompter prompter;
  AutorunEnvironment environment;
  environment.prompter = &prompter;
  environment.launcherFolder = QString::fromStdString(medium.string()) + "/";
  CHalvonAutorunDlg dialog(nullptr, environment);
  int result = 0;
  QObject::connect(&dialog, &QDialog::finished, [&result](int r) { result = r; });
  dialog.show();
  QTest::mouseClick(dialog.control(CHalvonAutorunDlg::kInstall), Qt::LeftButton);
  EXPECT_EQ(prompter.boxes().size(), 0u);
  EXPECT_EQ(result, CHalvonAutorunDlg::kInstall);

  const QString marker = QString::fromStdString(installer.string()) + ".ran";
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 60000))
      << "the installer did not run";
  QFile ran(marker);
  ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(ran.readAll()), "0\n" + QDir::current().canonicalPath() + "\n");
}

}  // namespace
