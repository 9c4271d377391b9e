#include "ui/qt/qt_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/siren_programmer_dlg.h"
#include "support/temp_dir.h"
#include "support/window_environment.h"
#include "ui/file_dialogs.h"

namespace {

namespace fs = std::filesystem;

// Acts on the first modal window of type T once it shows, from inside its own event loop.
template <typename T>
void WhenModalShows(std::function<void(T*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (modal == nullptr || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start();
}

QLineEdit* NameField(QFileDialog* chooser) {
  return chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// The file dialogs on a fresh account: home is a folder of the test's own, and the widget
// dialog is used, as it is where no desktop offers its own.
class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldHome = qgetenv("HOME");
    fs::create_directories(dir.path() / "home");
    qputenv("HOME", QFile::encodeName(QString::fromStdString(dir / "home")));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  }
  void TearDown() override {
    qputenv("HOME", m_oldHome);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
  }

  QString Home() const { return QString::fromStdString(dir / "home"); }

  testing_support::TempDir dir;
  QWidget owner;
  ui::QtPrompter prompter{&owner, QStringLiteral("Halvon Siren Programmer")};

 private:
  QByteArray m_oldHome;
};

TEST_F(FileDialogs, WithoutARememberedFolderTheyOpenAtHomeWithTheirPattern) {
  using Kind = ui::FileDialog::Kind;
  fs::create_directories(dir.path() / "sirens");
  const std::string sirens = dir / "sirens";
  struct Case {
    const char* name;
    ui::FileDialog dialog;
    QString folder;
  };
  const Case cases[] = {
      {"WAV Open", ui::WavOpenDialog(""), Home()},
      {"HEX Open", ui::HexOpenDialog(""), Home()},
      {"Load Configuration", ui::HfgDialog(Kind::Open, ""), Home()},
      {"Save Configuration", ui::HfgDialog(Kind::Save, ""), Home()},
      {"Siren Writer", ui::HmgDialog(Kind::Open, ""), Home()},
      {"Siren Reader", ui::HmgDialog(Kind::Save, ""), Home()},
      {"remembered folder", ui::HfgDialog(Kind::Save, sirens + "/"),
       QString::fromStdString(sirens)},
      {"remembered folder since removed", ui::HmgDialog(Kind::Open, dir / "gone/"), Home()},
  };
  for (const Case& c : cases) {
    QString shown;
    QString name;
    WhenModalShows<QFileDialog>([&](QFileDialog* chooser) {
      shown = chooser->directory().absolutePath();
      name = NameField(chooser)->text();
      chooser->reject();
    });
    EXPECT_EQ(prompter.ChooseFile(c.dialog), std::nullopt) << c.name;
    EXPECT_EQ(shown.toStdString(), c.folder.toStdString()) << c.name;
    EXPECT_EQ(name.toStdString(), c.dialog.initialFileName) << c.name;
  }
}

// A bare name belongs in the folder the dialog shows, never in the program's working folder.
TEST_F(FileDialogs, ABareNameIsSavedIntoTheShownFolder) {
  WhenModalShows<QFileDialog>([](QFileDialog* chooser) {
    NameField(chooser)->setText(QStringLiteral("depot"));
    static_cast<QDialog*>(chooser)->accept();
  });
  EXPECT_EQ(prompter.ChooseFile(ui::HfgDialog(ui::FileDialog::Kind::Save, "")),
            (Home() + "/depot.hfg").toStdString());
}

// A pattern in the name field, the initial one or a typed one, filters the list and keeps the
// dialog open: no file is named "*.hfg".
TEST_F(FileDialogs, APatternInTheNameFieldFiltersAndIsNoName) {
  struct Case {
    const char* typed;
    const char* filter;
  };
  const Case cases[] = {
      {"", "HFG Files (*.hfg)"},
      {"*.*", "All Files (*.*)"},
      {"*.txt", "*.txt"},
  };
  for (const Case& c : cases) {
    bool stayedOpen = false;
    QString filter;
    WhenModalShows<QFileDialog>([&](QFileDialog* chooser) {
      if (*c.typed != '\0') NameField(chooser)->setText(QString::fromLatin1(c.typed));
      static_cast<QDialog*>(chooser)->accept();  // as the Save button does
      stayedOpen = chooser->isVisible();
      filter = chooser->selectedNameFilter();
      chooser->reject();
    });
    EXPECT_EQ(prompter.ChooseFile(ui::HfgDialog(ui::FileDialog::Kind::Save, "")), std::nullopt)
        << c.typed;
    EXPECT_TRUE(stayedOpen) << c.typed;
    EXPECT_EQ(filter.toStdString(), c.filter) << c.typed;
  }
}

// An error found while the window is being made (a simulated siren that cannot be used) shows
// before the window does: the box stands in the middle of the screen, not at its corner.
TEST(StartUpBoxes, AreCentredOnTheScreen) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "siren.bin", {0xFF, 0xFF, 0xFF});
  const ProgrammerEnvironment environment = testing_support::WindowEnvironment(dir, nullptr);
  QRect box;
  QString text;
  WhenModalShows<QMessageBox>([&](QMessageBox* message) {
    box = message->geometry();
    text = message->text();
    message->accept();
  });
  CSirenProgrammerDlg window(nullptr, environment);
  EXPECT_TRUE(text.startsWith("The simulated siren cannot be used.")) << text.toStdString();
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((box.center() - centre).manhattanLength(), 4)
      << "box at " << box.x() << "," << box.y() << " size " << box.width() << "x" << box.height();
}

}  // namespace
