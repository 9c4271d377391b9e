/*
 * Starts the application, runs the programmer's window modally and returns 0 whatever result the
 * window ended with.
 */
#include <QApplication>

#include "app/programmer_start.h"
#include "audio/huge_pages.h"

int CSirenProgrammerApp::InitInstance(int argc, char** argv) {
  audio::ReuseFreedMemory();
  QApplication application(argc, argv);
  // Settings live under the maker's key and the program's name.
  QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  // Comes after both names are set, since the settings guard builds its path from them.
  ProgrammerStart start;
  start.window().exec();
  return 0;
}

int main(int argc, char** argv) { return CSirenProgrammerApp::InitInstance(argc, argv); }
