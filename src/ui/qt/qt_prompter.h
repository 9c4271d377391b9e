#pragma once

#include <QString>
#include <QWidget>

#include "ui/prompter.h"

namespace ui {

// Message boxes and file dialogs on Qt, owned by a window.
class QtPrompter final : public Prompter {
 public:
  // applicationTitle captions every box that has no caption of its own.
  QtPrompter(QWidget* owner, QString applicationTitle);
  Answer ShowMessage(const MessageBox& box) override;
  std::optional<std::string> ChooseFile(const FileDialog& dialog) override;

  // "Name (*.x)|*.x|All Files (*.*)|*.*||" as Qt writes it: "Name (*.x);;All Files (*.*)".
  static QString QtFilter(const std::string& filter);

 private:
  QWidget* m_owner;
  QString m_title;
};

}  // namespace ui
