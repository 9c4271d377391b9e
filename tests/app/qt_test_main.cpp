// GoogleTest on a QApplication. The offscreen platform is chosen unless the caller picked one,
// and settings, file-dialog history and work files go to a fresh temporary folder, never into
// the real home folder: both must happen before anything touches QSettings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/siren_programmer_dlg.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
  qunsetenv("HALVON_CABLE");
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromLatin1(CSirenProgrammerApp::kOrganization));
  QCoreApplication::setApplicationName(QString::fromLatin1(CSirenProgrammerApp::kApplicationName));
  return RUN_ALL_TESTS();
}
