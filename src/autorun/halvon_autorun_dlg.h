#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "autorun_ids.h"
#include "ui/prompter.h"

class QAction;
class CHalvonAutorunDlgAutoProxy;

namespace ui {
class BuiltDialog;
}

// What the dialog is given from outside; tests replace each part.
struct AutorunEnvironment {
  ui::Prompter* prompter = nullptr;          // default: message boxes on the dialog
  QString launcherFolder;                    // ends in "/"; default: the running launcher's folder
  std::function<bool(const QUrl&)> openUrl;  // default: the desktop's browser
  // Starts a program and does not wait; returns why it did not start, empty when it did.
  // Default: a detached process, no shell command built.
  std::function<QString(const QString& program, const QStringList& arguments)> startProgram;
};

// The launcher dialog "Halvon Autorun": view the installation guide, install the application,
// or cancel. The guide and the installer are found next to the launcher.
class CHalvonAutorunDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kViewGuide = res::autorun::kViewGuide;
  static constexpr int kInstall = res::autorun::kInstall;  // OK
  static constexpr int kCancel = res::autorun::kCancel;
  static constexpr int kAboutCommand = res::autorun::kAboutCommand;

  explicit CHalvonAutorunDlg(QWidget* parent = nullptr, AutorunEnvironment environment = {});
  ~CHalvonAutorunDlg() override;

  QWidget* control(int id) const;
  // "&About Halvon Autorun...", in the dialog's context menu.
  QAction* aboutCommand() const { return m_aboutCommand; }

  void OnViewInstallationGuide();
  void OnInstallApplication();
  void accept() override;  // OK: ends with result 1
  void reject() override;  // Cancel, Escape and closing from the frame: ends with result 2
  void ShowAbout();
  // The automation object's final release. A close that its hold turned into hiding ends the
  // dialog now: nothing else could, since the user no longer sees it.
  void DetachAutoProxy();

  QString m_strLauncherDir;  // ends in "/"
  QIcon m_hIcon;
  CHalvonAutorunDlgAutoProxy* m_pAutoProxy = nullptr;  // null while no client holds one

 private:
  void OnInitDialog();
  // While a client holds the automation object the dialog hides instead of ending.
  bool CanExit(int result);

  AutorunEnvironment m_environment;
  std::unique_ptr<ui::Prompter> m_ownPrompter;
  ui::Prompter* m_prompter = nullptr;
  std::unique_ptr<ui::BuiltDialog> m_controls;
  QAction* m_aboutCommand = nullptr;
  int m_nDeferredResult = 0;  // the result of a close that only hid the dialog
};
