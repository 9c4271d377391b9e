#pragma once

#include <QScrollArea>

// The window's client area inside a scroll area: shown whole wherever the screen has room for
// it, and scrolled where it has not (a 1366×768 laptop with a panel, or 144 dpi on a smaller
// screen), so that every control and the status line can still be reached.
class ClientScroller final : public QScrollArea {
 public:
  ClientScroller(QWidget* client, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setWidget(client);
  }
  // Room for the whole client: a scroll area would otherwise ask for at most 36 × 24 lines.
  QSize sizeHint() const override { return widget()->size(); }
  QSize minimumSizeHint() const override { return {100, 80}; }
};
