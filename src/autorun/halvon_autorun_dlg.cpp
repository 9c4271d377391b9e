/*
 * Shows the launcher's three buttons and carries out what they ask, with the prompter, browser and
 * program starter taken from the environment or defaulted in the constructor. A close by the user
 * passes through accept or reject and then CanExit. With no automation object attached the dialog
 * ends at once; otherwise it hides and keeps the result in m_nDeferredResult until DetachAutoProxy
 * ends it. The dialog and the automation object hold plain pointers to each other, and whichever
 * goes first clears the other's.
 */
#include "autorun/halvon_autorun_dlg.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

#include "autorun/about_dlg.h"
#include "autorun/halvon_autorun_dlg_auto_proxy.h"
#include "autorun/installer_start.h"
#include "autorun/launcher_folder.h"
#include "dialog_template.h"
#include "ui/qt/art.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/qt_prompter.h"
#include "ui/qt/translation.h"

namespace {

constexpr char kApplicationTitle[] = "Halvon Autorun";
constexpr char kGuide[] = "InstallHelp/Halvon Torvi USB Installation Guide.htm";
#ifdef Q_OS_WIN
constexpr char kInstaller[] = "Programs/setup.exe";
#else
constexpr char kInstaller[] = "Programs/setup";
#endif

}  // namespace

// The environment is moved in before the prompter members are set up, so they test the member and
// not the emptied parameter. m_ownPrompter stays null when a prompter is given; that one is not
// owned here.
CHalvonAutorunDlg::CHalvonAutorunDlg(QWidget* parent, AutorunEnvironment environment)
    : QDialog(parent),
      m_hIcon(ui::ApplicationIcon()),
      m_environment(std::move(environment)),
      m_ownPrompter(m_environment.prompter ? nullptr
                                           : std::make_unique<ui::QtPrompter>(
                                                 this, QString::fromLatin1(kApplicationTitle))),
      m_prompter(m_environment.prompter ? m_environment.prompter : m_ownPrompter.get()) {
  // An empty std::function throws when called, so both get a default before a button can use them.
  if (!m_environment.openUrl) m_environment.openUrl = &QDesktopServices::openUrl;
  if (!m_environment.startProgram) m_environment.startProgram = &autorun::StartDetached;
  const res::DialogTemplate& dialog = res::kAutorunDialog;
  setWindowTitle(ui::Translated(dialog.caption));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Ties the dialog to the size its layout asks for; the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* client = new QWidget(this);
  layout->addWidget(client);
  m_controls = std::make_unique<ui::BuiltDialog>(dialog, client, ui::ArtImage);
  // No edit field here takes Enter, so a focused button takes it as dialog buttons do; the
  // template's default button takes it otherwise.
  for (QPushButton* button : client->findChildren<QPushButton*>()) button->setAutoDefault(true);
  connect(qobject_cast<QPushButton*>(control(kViewGuide)), &QPushButton::clicked, this,
          &CHalvonAutorunDlg::OnViewInstallationGuide);
  connect(qobject_cast<QPushButton*>(control(kInstall)), &QPushButton::clicked, this,
          &CHalvonAutorunDlg::OnInstallApplication);
  connect(qobject_cast<QPushButton*>(control(kCancel)), &QPushButton::clicked, this,
          &CHalvonAutorunDlg::reject);
  OnInitDialog();
}

CHalvonAutorunDlg::~CHalvonAutorunDlg() {
  // The object may outlive the dialog; its destructor would otherwise call DetachAutoProxy on a
  // dialog that is gone.
  if (m_pAutoProxy) m_pAutoProxy->m_pDialog = nullptr;
}

QWidget* CHalvonAutorunDlg::control(int id) const { return m_controls->control(id); }

void CHalvonAutorunDlg::OnInitDialog() {
  // The window manager's menu cannot take an item from here: About is in the dialog's own
  // context menu (right click, or the menu key).
  m_aboutCommand = new QAction(
      ui::Translated(res::FindString(res::kAutorunStrings, res::autorun::kAboutMenuItem)), this);
  // The id is kept as data and as object name, so the action can be found by either.
  m_aboutCommand->setData(kAboutCommand);
  m_aboutCommand->setObjectName(QString::number(kAboutCommand));
  connect(m_aboutCommand, &QAction::triggered, this, &CHalvonAutorunDlg::ShowAbout);
  addAction(m_aboutCommand);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  setWindowIcon(m_hIcon);
  m_strLauncherDir = m_environment.launcherFolder.isEmpty() ? autorun::LauncherFolder()
                                                            : m_environment.launcherFolder;
}

void CHalvonAutorunDlg::OnViewInstallationGuide() {
  // One browser, started on the guide and left to itself; the dialog stays. A missing guide is
  // the browser's to report.
  const QUrl guide = QUrl::fromLocalFile(m_strLauncherDir + QLatin1String(kGuide));
  if (!m_environment.openUrl(guide)) {
    m_prompter->ShowMessage({QT_TRANSLATE_NOOP("Halvon", "Unable to start installation guide."),
                             QT_TRANSLATE_NOOP("Halvon", "Error")});
  }
}

void CHalvonAutorunDlg::OnInstallApplication() {
  const QString installer = m_strLauncherDir + QLatin1String(kInstaller);
  // A problem found in planning is translated here, and then nothing is started; startProgram's
  // own reason is shown as it comes.
  const autorun::InstallerCommand command = autorun::PlanInstallerStart(installer);
  const QString problem = command.problem.isEmpty()
                              ? m_environment.startProgram(command.program, command.arguments)
                              : ui::Translated(command.problem.toStdString());
  if (problem.isEmpty()) {
    accept();
    return;
  }
  // The launcher stays, so that the user can read why and still view the guide or cancel.
  const QString text =
      ui::Translated(QT_TRANSLATE_NOOP("Halvon", "The installer %1 could not be started: %2."))
          .arg(QDir::toNativeSeparators(installer), problem);
  m_prompter->ShowMessage({text.toStdString(), QT_TRANSLATE_NOOP("Halvon", "Error")});
}

// Returns true when the caller may end the dialog with done(). Example: Install with an object
// attached stores 1, hides and returns false; the later DetachAutoProxy calls done(1).
bool CHalvonAutorunDlg::CanExit(int result) {
  if (m_pAutoProxy == nullptr) return true;
  m_nDeferredResult = result;
  hide();
  return false;
}

void CHalvonAutorunDlg::accept() {
  if (CanExit(kInstall)) done(kInstall);
}

void CHalvonAutorunDlg::reject() {
  if (CanExit(kCancel)) done(kCancel);
}

void CHalvonAutorunDlg::DetachAutoProxy() {
  // Cleared first, since handlers of done() run before it returns and the object is already being
  // destroyed.
  m_pAutoProxy = nullptr;
  // Zero means no close was put off, as both results are nonzero. A dialog that is visible again
  // stays open.
  if (m_nDeferredResult != 0 && !isVisible()) done(m_nDeferredResult);
}

void CHalvonAutorunDlg::ShowAbout() {
  autorun::CAboutDlg about(this);
  about.exec();
}
