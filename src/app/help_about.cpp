#include <QDesktopServices>
#include <QUrl>

#include "app/about_dlg.h"
#include "app/siren_programmer_dlg.h"

// The help page lives in "HalvonHelp" in the program's own folder and opens in the desktop's
// browser; nothing is waited for and nothing is reported when no browser starts.
void CSirenProgrammerDlg::ShowHelp() {
  const QUrl page = QUrl::fromLocalFile(QString::fromStdString(m_strAppDir) +
                                        QStringLiteral("HalvonHelp/helphtml.htm"));
  if (m_environment.openUrl)
    m_environment.openUrl(page);
  else
    QDesktopServices::openUrl(page);
}

void CSirenProgrammerDlg::ShowAbout() {
  CAboutDlg about;
  about.exec();
}
