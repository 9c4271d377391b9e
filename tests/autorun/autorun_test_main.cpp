// GoogleTest on a QApplication for the launcher. The offscreen platform is chosen unless the
// caller picked one, and settings, data (the launcher's registration) and runtime files go to a
// fresh temporary folder, never into the real home folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "autorun/halvon_autorun_app.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromLatin1(CHalvonAutorunApp::kOrganization));
  QCoreApplication::setApplicationName(QString::fromLatin1(CHalvonAutorunApp::kApplicationName));
  return RUN_ALL_TESTS();
}
