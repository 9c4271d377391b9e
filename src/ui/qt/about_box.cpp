/*
 * Shows a dialog template as a fixed-size box: BuiltDialog fills and sizes the client widget, and
 * the layout holds the dialog to it.
 */
#include "ui/qt/about_box.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/art.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/translation.h"

namespace ui {

AboutBox::AboutBox(const res::DialogTemplate& dialog, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Translated(dialog.caption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* client = new QWidget(this);
  layout->addWidget(client);
  m_controls = std::make_unique<BuiltDialog>(dialog, client, ArtImage);
  connect(m_controls->as<QPushButton>(res::kIdOk), &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here because unique_ptr needs the complete BuiltDialog, which the header only declares.
AboutBox::~AboutBox() = default;

}  // namespace ui
