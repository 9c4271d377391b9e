#include "ui/qt/qt_prompter.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ui {
namespace {

QMessageBox::Icon QtIcon(Icon icon) {
  switch (icon) {
    case Icon::Stop:
      return QMessageBox::Critical;
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Question:
      return QMessageBox::Question;
    case Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons QtButtons(Buttons buttons) {
  switch (buttons) {
    case Buttons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case Buttons::Ok:
      break;
  }
  return QMessageBox::Ok;
}

}  // namespace

QtPrompter::QtPrompter(QWidget* owner, QString applicationTitle)
    : m_owner(owner), m_title(std::move(applicationTitle)) {}

Answer QtPrompter::ShowMessage(const MessageBox& box) {
  const QString caption = box.caption.empty() ? m_title : QString::fromStdString(box.caption);
  QMessageBox message(QtIcon(box.icon), caption, QString::fromStdString(box.text),
                      QtButtons(box.buttons), box.owner == Owner::None ? nullptr : m_owner);
  // Boxes without an owner are modal for the whole program, as task-modal boxes are.
  message.setWindowModality(Qt::ApplicationModal);
  switch (message.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Ok:
      return Answer::Ok;
    default:
      return Answer::Cancel;
  }
}

QString QtPrompter::QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|', Qt::SkipEmptyParts);
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  return filters.join(QStringLiteral(";;"));
}

std::optional<std::string> QtPrompter::ChooseFile(const FileDialog& dialog) {
  QFileDialog chooser(m_owner);
  chooser.setNameFilter(QtFilter(dialog.filter));
  chooser.setDefaultSuffix(QString::fromStdString(dialog.defaultExtension));
  chooser.setDirectory(QString::fromStdString(dialog.initialFolder));
  const bool save = dialog.kind == FileDialog::Kind::Save;
  chooser.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  chooser.setFileMode(dialog.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!dialog.confirmOverwrite) chooser.setOption(QFileDialog::DontConfirmOverwrite);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return chooser.selectedFiles().first().toStdString();
}

}  // namespace ui
