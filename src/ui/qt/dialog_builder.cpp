#include "ui/qt/dialog_builder.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "ui/qt/eliding_label.h"
#include "ui/qt/translation.h"

namespace ui {
namespace {

int MulDiv(int a, int b, int c) { return int(std::lround(double(a) * b / c)); }

QWidget* MakeControl(const res::ControlTemplate& control, QWidget* parent,
                     const std::function<QPixmap(const char*, qreal)>& images,
                     const ListEntries& lists) {
  const QString text = Translated(control.text);
  switch (control.kind) {
    case res::ControlKind::PushButton:
    case res::ControlKind::DefaultPushButton: {
      auto* button = new QPushButton(text, parent);
      // Return in an editable box must not press a button; only the template's default is one.
      button->setAutoDefault(false);
      button->setDefault(control.kind == res::ControlKind::DefaultPushButton);
      return button;
    }
    case res::ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case res::ControlKind::RadioButton:
      return new QRadioButton(text, parent);
    case res::ControlKind::GroupBox:
      return new QGroupBox(text, parent);
    case res::ControlKind::Text: {
      auto* label = (control.flags & res::kEndEllipsis) != 0 ? new ElidingLabel(text, parent)
                                                             : new QLabel(text, parent);
      label->setTextFormat(Qt::PlainText);
      if ((control.flags & res::kAlignRight) != 0)
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      return label;
    }
    case res::ControlKind::Edit: {
      if ((control.flags & res::kMultiLine) != 0) {
        auto* edit = new QPlainTextEdit(text, parent);
        edit->setTabChangesFocus(true);  // Tab leaves it, as it leaves a line edit
        return edit;
      }
      auto* edit = new QLineEdit(text, parent);
      return edit;
    }
    case res::ControlKind::SpinBox:
      return new QSpinBox(parent);
    case res::ControlKind::ComboBox: {
      auto* box = new QComboBox(parent);
      box->setEditable((control.flags & res::kDropDownList) == 0);
      box->setInsertPolicy(QComboBox::NoInsert);  // typed text never joins the list
      if (control.list != res::ListSource::None && lists) {
        for (const std::string& entry : lists(control.list)) box->addItem(Translated(entry));
      }
      box->setCurrentIndex(-1);
      return box;
    }
    case res::ControlKind::Meter: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      return bar;
    }
    case res::ControlKind::Picture:
    case res::ControlKind::Icon: {
      // A picture shows its bitmap at the bitmap's own size, from the control's top left, in as
      // many device pixels as the screen has for it.
      auto* picture = new QLabel(parent);
      picture->setPixmap(images(control.text, parent->devicePixelRatioF()));
      picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return picture;
    }
  }
  return nullptr;
}

// What a screen reader says for a control: its own caption, or for an edit, a list or a spin box,
// which have none, the group box around it and the label before it in that group ("Message 1
// Siren Tone"), or outside a group the label right before it ("Voice"); a picture goes by its
// group, else by its image's name. Outside a group a label names only the control right after
// it: the others there are status fields.
class AccessibleNames {
 public:
  QString NameOf(const res::ControlTemplate& control) {
    const QString text = Translated(control.text).remove(QLatin1Char('&'));
    const QRect at(control.x, control.y, control.width, control.height);
    if (!m_groupText.isEmpty() && !m_group.contains(at.topLeft())) {
      m_groupText.clear();
      m_label.clear();
    }
    switch (control.kind) {
      case res::ControlKind::GroupBox:
        m_group = at;
        m_groupText = text;
        m_label.clear();
        return text;
      case res::ControlKind::Text:
        m_label = text;
        return text;
      case res::ControlKind::Edit:
      case res::ControlKind::ComboBox:
      case res::ControlKind::SpinBox:
        return Labelled((m_groupText + QLatin1Char(' ') + m_label).trimmed());
      case res::ControlKind::Picture:
      case res::ControlKind::Icon:
        return Labelled(m_groupText.isEmpty() ? text : m_groupText);
      default:
        return Labelled(text);
    }
  }

 private:
  // A control other than a label follows: outside a group, the label has named what it names.
  QString Labelled(const QString& name) {
    if (m_groupText.isEmpty()) m_label.clear();
    return name;
  }

  QRect m_group;
  QString m_groupText;
  QString m_label;
};

// A closed combo box and a row of its list, in vertical dialog units.
constexpr int kClosedComboUnits = 12;
constexpr int kListRowUnits = 8;

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 letters, rounded as Windows does.
  m_baseX = (metrics.horizontalAdvance(
                 QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                 26 +
             1) /
            2;
  m_baseY = metrics.height();
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return {MulDiv(x, m_baseX, 4), MulDiv(y, m_baseY, 8), MulDiv(width, m_baseX, 4),
          MulDiv(height, m_baseY, 8)};
}

QFont DialogFont(const res::DialogTemplate&) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setPointSize(9);
  return font;
}

BuiltDialog::BuiltDialog(const res::DialogTemplate& dialog, QWidget* client,
                         const std::function<QPixmap(const char*, qreal)>& images,
                         const ListEntries& lists)
    : m_units(DialogFont(dialog)) {
  client->setFont(DialogFont(dialog));
  const QRect size = m_units.ToPixels(0, 0, dialog.width, dialog.height);
  client->setFixedSize(size.width(), size.height());
  AccessibleNames names;
  for (const auto& control : dialog.controls) {
    QWidget* widget = MakeControl(control, client, images, lists);
    widget->setAccessibleName(names.NameOf(control));
    QRect rect = m_units.ToPixels(control.x, control.y, control.width, control.height);
    if (control.kind == res::ControlKind::SpinBox) {
      rect.setHeight(widget->sizeHint().height());
    } else if (control.kind == res::ControlKind::ComboBox) {
      // The template's height is the dropped-down list's, the closed box included; the list
      // shows as many entries as lines of the dialog font fit under the box. Qt's rows are
      // taller than those lines, so the popup may reach beyond the template's height.
      auto* box = static_cast<QComboBox*>(widget);
      const int rows = (control.height - kClosedComboUnits) / kListRowUnits;
      box->setMaxVisibleItems(std::clamp(rows, 1, std::max(1, box->count())));
      rect.setHeight(box->sizeHint().height());
    }
    widget->setGeometry(rect);
    if (control.id != res::kNoId) {
      widget->setObjectName(QString::number(control.id));
      m_controls.insert(control.id, widget);
    }
    widget->setEnabled((control.flags & res::kDisabled) == 0);
    widget->setVisible((control.flags & res::kHidden) == 0);
  }
}

void BuildMenu(std::span<const res::MenuItem> items, QMenuBar* bar) {
  QMenu* menus[3] = {nullptr, nullptr, nullptr};
  for (const auto& item : items) {
    const QString text = Translated(item.text ? item.text : "");
    if (item.depth == 0) {
      menus[1] = bar->addMenu(text);
      continue;
    }
    QMenu* parent = menus[item.depth];
    if (parent == nullptr) continue;
    if (item.text == nullptr) {
      parent->addSeparator();
    } else if (item.id == res::kNoId) {
      menus[item.depth + 1 < 3 ? item.depth + 1 : 2] = parent->addMenu(text);
    } else {
      QAction* action = parent->addAction(text);
      action->setData(item.id);
      action->setObjectName(QString::number(item.id));
    }
  }
}

}  // namespace ui
