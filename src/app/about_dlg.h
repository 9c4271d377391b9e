#pragma once

#include <QDialog>
#include <memory>

namespace ui {
class BuiltDialog;
}

// The About box (dialog 100): the application icon, two lines about the program, OK.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  ~CAboutDlg() override;

 private:
  std::unique_ptr<ui::BuiltDialog> m_controls;
};
