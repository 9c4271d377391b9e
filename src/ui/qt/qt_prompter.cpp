#include "ui/qt/qt_prompter.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>

#include "ui/qt/progress_wnd.h"
#include "ui/qt/translation.h"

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

QMessageBox::StandardButton QtButton(Answer answer) {
  switch (answer) {
    case Answer::Cancel:
      return QMessageBox::Cancel;
    case Answer::Yes:
      return QMessageBox::Yes;
    case Answer::No:
      return QMessageBox::No;
    case Answer::Ok:
      break;
  }
  return QMessageBox::Ok;
}

// A box whose owner is not on screen yet (a start-up error shown before the window) would be
// placed over the owner's unplaced geometry, at the screen's corner: it goes to the screen's
// middle instead. Its size is only known once it is being shown.
class PlacedMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    const QWidget* owner = parentWidget();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (owner == nullptr || owner->window()->isVisible() || screen == nullptr) return;
    QRect placed = geometry();
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }
};

// The file dialog, which takes the initial pattern in its name field ("*.hfg") for what it is: a
// pattern filters the list and is never accepted as a file name.
class FileChooser final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
      const QString name = QFileInfo(files.first()).fileName();
      if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        ShowPattern(name);
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  // Selects the filter that holds the pattern ("HFG Files (*.hfg)" for "*.hfg"), else adds it.
  void ShowPattern(const QString& pattern) {
    QStringList filters = nameFilters();
    for (const QString& filter : filters) {
      const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
      const QString patterns =
          filter.mid(open + 1).chopped(filter.endsWith(QLatin1Char(')')) ? 1 : 0);
      if (patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(pattern)) {
        selectNameFilter(filter);
        return;
      }
    }
    filters.prepend(pattern);
    setNameFilters(filters);
    selectNameFilter(pattern);
  }
};

// Window managers draw the caption in a bold title font between the window icon and the close
// box; QMessageBox sizes itself for its text only, and a short text then cuts the caption.
void FitCaption(QMessageBox& box, const QString& caption) {
  QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  const int width = metrics.horizontalAdvance(caption) + 6 * metrics.height();
  // The box fixes its own size from its layout's minimum, so the room goes into the layout.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  } else {
    box.setMinimumWidth(width);
  }
}

// Gives the keyboard back to the progress popup a box was shown over, so that its Cancel (and
// Escape) work again until the next box.
void ReturnFocus(const QPointer<QWidget>& popup) {
  if (!popup || !popup->isVisible()) return;
  popup->activateWindow();
  popup->setFocus(Qt::OtherFocusReason);
}

}  // namespace

QtPrompter::QtPrompter(QWidget* owner, QString applicationTitle)
    : m_owner(owner), m_title(std::move(applicationTitle)) {}

Answer QtPrompter::ShowMessage(const MessageBox& box) {
  // The core's texts are translated here, where they are shown.
  const QString caption = Translated(box.caption.empty() ? m_title.toStdString() : box.caption);
  // During a flow the progress popup would hide a box of its window: the box belongs to the
  // popup then, and stays above it.
  const QPointer<QWidget> popup = VisibleProgressPopup(m_owner);
  QWidget* parent = box.owner == Owner::None ? nullptr : m_owner;
  if (popup) parent = popup;
  // On the heap: a popup that goes while the box is up takes the box with it.
  QPointer<QMessageBox> message = new PlacedMessageBox(
      QtIcon(box.icon), caption, Translated(box.text), QtButtons(box.buttons), parent);
  FitCaption(*message, caption);
  if (box.defaultAnswer) message->setDefaultButton(QtButton(*box.defaultAnswer));
  // Boxes without an owner are modal for the whole program, as task-modal boxes are.
  message->setWindowModality(Qt::ApplicationModal);
  const int result = message->exec();
  delete message.data();
  ReturnFocus(popup);
  switch (result) {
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
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << Translated(parts[i].toStdString());
  return filters.join(QStringLiteral(";;"));
}

std::optional<std::string> QtPrompter::ChooseFile(const FileDialog& dialog) {
  FileChooser chooser(m_owner);
  chooser.setNameFilter(QtFilter(dialog.filter));
  chooser.setDefaultSuffix(QString::fromStdString(dialog.defaultExtension));
  // Without a remembered folder (or with one since removed) the dialog starts at home: an empty
  // folder shows the list of drives, where a bare name would land in the working folder.
  QString folder = QString::fromStdString(dialog.initialFolder);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  chooser.setDirectory(folder);
  const bool save = dialog.kind == FileDialog::Kind::Save;
  chooser.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  chooser.setFileMode(dialog.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!dialog.confirmOverwrite) chooser.setOption(QFileDialog::DontConfirmOverwrite);
  chooser.selectFile(QString::fromStdString(dialog.initialFileName));
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  // A name without a folder belongs in the folder the dialog shows.
  return chooser.directory().absoluteFilePath(chooser.selectedFiles().first()).toStdString();
}

}  // namespace ui
