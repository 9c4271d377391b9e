#pragma once

#include <QLabel>

namespace ui {

// A one-line static text that ends in "…" where it is wider than its place, as a Windows static
// control with the end-ellipsis style does; its tool tip then gives the whole text. text() is
// always the whole text, so code that reads the label back gets what it put there.
class ElidingLabel final : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // The text as it shows: whole, or cut short with "…" to fit the label's width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace ui
