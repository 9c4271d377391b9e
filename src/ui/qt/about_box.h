#pragma once

#include <QDialog>
#include <memory>

#include "dialog_template.h"

namespace ui {
class BuiltDialog;

// An About box built from its dialog template: the icon, the program's lines, OK.
class AboutBox : public QDialog {
  Q_OBJECT

 public:
  AboutBox(const res::DialogTemplate& dialog, QWidget* parent);
  ~AboutBox() override;

 private:
  std::unique_ptr<BuiltDialog> m_controls;
};

}  // namespace ui
