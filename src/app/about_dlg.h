#pragma once

#include "ui/qt/about_box.h"

// The programmer's About box (dialog 100).
class CAboutDlg : public ui::AboutBox {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr) : AboutBox(res::kProgrammerAbout, parent) {}
};
