/*
 * Fills a dialog from a resource template: the controls are built on a client widget, and clicking
 * the button with id 1 accepts the dialog.
 */
#include "app/about_dlg.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/art.h"
#include "dialog_template.h"
#include "ui/qt/dialog_builder.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  const res::DialogTemplate& dialog = res::kProgrammerAbout;
  setWindowTitle(QString::fromUtf8(dialog.caption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The dialog takes its size from the layout's hint and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* client = new QWidget(this);
  layout->addWidget(client);
  m_controls = std::make_unique<ui::BuiltDialog>(dialog, client, ArtImage);
  connect(m_controls->as<QPushButton>(1), &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg() = default;
