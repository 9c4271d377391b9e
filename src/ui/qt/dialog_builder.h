#pragma once

#include <QFont>
#include <QHash>
#include <QMenuBar>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dialog_template.h"

namespace ui {

// Dialog units of a font, as Windows measures them: a horizontal unit is a quarter of the
// average character width, a vertical unit an eighth of the character height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  QRect ToPixels(int x, int y, int width, int height) const;
  int baseX() const { return m_baseX; }
  int baseY() const { return m_baseY; }

 private:
  int m_baseX;
  int m_baseY;
};

// The font a template's "MS Shell Dlg" 8 stands for here: the desktop's sans serif at 9 points.
QFont DialogFont(const res::DialogTemplate& dialog);

// The entries of a template's drop-down lists, by the list a control names; they are the
// caller's (the siren's tones, beacons and volumes), translated as they are shown.
using ListEntries = std::function<std::vector<std::string>(res::ListSource)>;

// The widgets of a template, placed on one client widget of the template's size. Every control
// gets its id as object name, so code and tests find it by id.
class BuiltDialog {
 public:
  // images: resource name and the client's device pixel ratio -> picture (for Picture and Icon
  // controls); lists: the entries of its drop-down lists, when it has any.
  BuiltDialog(const res::DialogTemplate& dialog, QWidget* client,
              const std::function<QPixmap(const char*, qreal)>& images,
              const ListEntries& lists = nullptr);

  QWidget* control(int id) const { return m_controls.value(id, nullptr); }
  template <typename T>
  T* as(int id) const {
    return qobject_cast<T*>(control(id));
  }
  const QHash<int, QWidget*>& controls() const { return m_controls; }
  const DialogUnits& units() const { return m_units; }

 private:
  DialogUnits m_units;
  QHash<int, QWidget*> m_controls;
};

// Fills a menu bar from a menu table; every command's QAction carries its id as data and as
// object name.
void BuildMenu(std::span<const res::MenuItem> items, QMenuBar* bar);

}  // namespace ui
