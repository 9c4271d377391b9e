#include "ui/qt/progress_wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <algorithm>
#include <optional>

namespace ui {
namespace {

constexpr int kMargin = 10;
constexpr int kTextWidth = 390;

const QString kSection = QStringLiteral("Settings");
const QString kKeyX = QStringLiteral("X");
const QString kKeyY = QStringLiteral("Y");

// Turns Escape into Cancel while the flow lets the window see its events. Only widget receivers
// count: a key sent to a window handle reaches its QWidgetWindow first and then the widget. And
// only Escape meant for the popup or the main window itself: one that closes a menu, a list or
// a box (the main window stays usable during a firmware update) is theirs.
class EscapeFilter final : public QObject {
 public:
  EscapeFilter(std::function<bool(const QWidget* window)> isOurs, std::function<void()> onEscape)
      : m_isOurs(std::move(isOurs)), m_onEscape(std::move(onEscape)) {
    qApp->installEventFilter(this);
  }
  ~EscapeFilter() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !receiver->isWidgetType()) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    if (QApplication::activePopupWidget() != nullptr) return false;
    if (!m_isOurs(static_cast<QWidget*>(receiver)->window())) return false;
    m_onEscape();
    return true;  // taken: the main window must not also close on it
  }

 private:
  std::function<bool(const QWidget*)> m_isOurs;
  std::function<void()> m_onEscape;
};

// A stored coordinate; anything unreadable counts as missing.
int ReadCoordinate(const QSettings& settings, const QString& key) {
  bool ok = false;
  const int value = settings.value(key, -1).toInt(&ok);
  return ok ? value : -1;
}

// The popup's own window: its close box is one more way to press Cancel. As a dialog of its
// owner it stays above the owner only, never above other programs or another window's boxes.
class ProgressPopup final : public QWidget {
 public:
  ProgressPopup(QWidget* owner, std::function<void()> onClose)
      : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
        m_onClose(std::move(onClose)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Cancel hides or ends the window itself, once the flow has seen it.
    event->ignore();
    m_onClose();
  }

 private:
  std::function<void()> m_onClose;
};

const QString kPopupName = QStringLiteral("progress");

}  // namespace

QWidget* VisibleProgressPopup(const QWidget* owner) {
  if (owner == nullptr) return nullptr;
  for (QWidget* child : owner->findChildren<QWidget*>(kPopupName, Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() && child->isVisible()) return child;
  }
  return nullptr;
}

CProgressWnd::CProgressWnd(QWidget* owner, const std::string& title, bool smooth,
                           std::vector<QPointer<QWidget>> modalParts)
    : m_owner(owner), m_modalParts(std::move(modalParts)), m_model(title) {
  Create(owner, title, smooth);
}

CProgressWnd::~CProgressWnd() { DestroyWindow(); }

bool CProgressWnd::Create(QWidget* owner, const std::string& title, bool /*smooth*/) {
  // Qt's bar is drawn by the style, which has no segmented look to switch off.
  if (m_wnd) return false;
  auto* wnd = new ProgressPopup(owner, [this] { OnCancelButton(); });
  wnd->setObjectName(kPopupName);
  wnd->setWindowTitle(Translated(title));
  wnd->setAttribute(Qt::WA_ShowWithoutActivating);
  wnd->setCursor(Qt::BusyCursor);

  const QFont messageFont = QApplication::font("QMessageBox");
  auto* text = new QLabel(wnd);
  text->setObjectName(QStringLiteral("11"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(false);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setFont(messageFont);

  auto* bar = new QProgressBar(wnd);
  bar->setObjectName(QStringLiteral("12"));
  bar->setTextVisible(false);
  bar->setRange(m_model.Lower(), m_model.Upper());
  bar->setValue(m_model.Lower());  // a fresh QProgressBar reports one below its range

  auto* button = new QPushButton(m_strCancelText, wnd);
  button->setObjectName(QStringLiteral("10"));
  button->setAutoDefault(false);
  button->setFont(messageFont);
  QObject::connect(button, &QPushButton::clicked, button, [this] { OnCancelButton(); });

  m_wnd = wnd;
  m_stText = text;
  m_ctlBar = bar;
  m_btnCancel = button;
  Layout(m_nTextLineCount, kTextWidth);
  Place();
  Show();
  return true;
}

// The text area on top, the Cancel button right-aligned under it and the bar to its left, all
// sized from the message font so the window follows the desktop's font size.
void CProgressWnd::Layout(int lineCount, int width) {
  const QFontMetrics metrics(m_stText->font());
  const int edge = m_wnd->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_wnd);

  QString probe = QStringLiteral("M");
  for (int line = 1; line < lineCount; ++line) probe += QStringLiteral("\nM");
  const int textHeight =
      metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, probe).height();
  m_stText->setGeometry(kMargin, kMargin, width, textHeight);

  const int buttonWidth =
      metrics.horizontalAdvance(m_strCancelText + QStringLiteral("  ")) + 4 * edge;
  const int buttonHeight = metrics.height() + 3 * edge;
  const int buttonLeft = kMargin + width - buttonWidth;
  const int buttonTop = kMargin + textHeight + kMargin;
  m_btnCancel->setGeometry(buttonLeft, buttonTop, buttonWidth, buttonHeight);

  m_ctlBar->setGeometry(kMargin, buttonTop + edge, std::max(0, buttonLeft - kMargin - kMargin),
                        std::max(0, buttonHeight - 2 * edge));

  m_wnd->setFixedSize(width + 2 * kMargin, textHeight + buttonHeight + 3 * kMargin);
}

// Where the user left the window last time, as long as that is on the screen; otherwise over
// the middle of the main window.
void CProgressWnd::Place() {
  QSettings settings;
  settings.beginGroup(kSection);
  const int x = ReadCoordinate(settings, kKeyX);
  const int y = ReadCoordinate(settings, kKeyY);
  settings.endGroup();

  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QSize screenSize = screen->geometry().size();
  if (x >= 0 && x < screenSize.width() && y >= 0 && y < screenSize.height()) {
    m_wnd->move(x, y);
    return;
  }

  const QRect workArea = screen->availableGeometry();
  QRect area = workArea;
  if (m_owner) {
    const QWidget* main = m_owner->window();
    if (main->isVisible() && !main->isMinimized()) area = main->frameGeometry();
  }
  const QSize size = m_wnd->frameGeometry().size();
  int left = area.x() + (area.width() - size.width()) / 2;
  int top = area.y() + (area.height() - size.height()) / 2;
  // Keep the whole window on the work area, as a centred dialog is.
  left = std::max(workArea.left(), std::min(left, workArea.x() + workArea.width() - size.width()));
  top = std::max(workArea.top(), std::min(top, workArea.y() + workArea.height() - size.height()));
  m_wnd->move(left, top);
}

void CProgressWnd::MakeModal(const std::string& title, bool smooth) {
  if (!m_wnd && !Create(m_owner, title, smooth)) return;
  // Only the owner's contents go: a disabled top-level window would disable this popup too.
  for (const QPointer<QWidget>& part : m_modalParts) {
    if (part && part->isEnabled()) {
      part->setEnabled(false);
      m_partsDisabled.push_back(part);
    }
  }
  m_wnd->setEnabled(true);
  // Modal to its own window only. Qt takes a window's modality when it is shown.
  if (m_wnd->windowModality() != Qt::WindowModal) {
    const bool shown = m_wnd->isVisible();
    m_wnd->hide();
    m_wnd->setWindowModality(Qt::WindowModal);
    if (shown) Show();
  }
  m_bModalMode = true;
}

void CProgressWnd::SetRange(int lower, int upper, int step) {
  if (!m_wnd) return;
  // QProgressBar resets a value outside its new range; the bar keeps it, clamped.
  const int previous = m_ctlBar->value();
  m_ctlBar->setRange(lower, upper);
  m_ctlBar->setValue(std::clamp(previous, m_ctlBar->minimum(), m_ctlBar->maximum()));
  m_model.SetRange(lower, upper, step);
}

int CProgressWnd::SetPos(int position) {
  if (!m_wnd) return m_model.Position();
  Show();
  const int percentShown = m_model.Percent();
  m_model.SetPos(position);
  // The caption keeps the bare title until the percentage first moves off 0.
  if (m_model.Percent() != percentShown) {
    m_wnd->setWindowTitle(
        QStringLiteral("%1 [%2%]")
            .arg(Translated(m_model.Title()), QString::number(m_model.Percent())));
  }
  // QProgressBar ignores a value outside its range, where the bar stops at the nearer end.
  const int previous = m_ctlBar->value();
  m_ctlBar->setValue(std::clamp(position, m_ctlBar->minimum(), m_ctlBar->maximum()));
  return previous;
}

int CProgressWnd::StepIt() { return SetPos(m_model.NextStep()); }

void CProgressWnd::SetStatusText(const std::string& text) {
  if (!m_wnd) return;
  m_model.SetStatusText(text);
  m_stText->setText(Translated(m_model.StatusText()));
}

void CProgressWnd::Show() {
  if (!m_wnd || !m_wnd->isHidden()) return;
  m_wnd->show();
  // The flow may not return to the event loop for a while: paint now.
  m_wnd->repaint();
}

void CProgressWnd::Hide() {
  if (m_wnd && !m_wnd->isHidden()) m_wnd->hide();
}

void CProgressWnd::PumpMessages(bool escapeCancels) {
  if (m_bModalMode && m_wnd) {
    if (!m_wnd->isActiveWindow()) m_wnd->activateWindow();
    const QWidget* focus = QApplication::focusWidget();
    if (focus != m_wnd && !m_wnd->isAncestorOf(focus)) m_wnd->setFocus(Qt::OtherFocusReason);
  }
  if (m_bCancelPressed) return;
  std::optional<EscapeFilter> filter;
  if (escapeCancels) {
    filter.emplace(
        [this](const QWidget* window) {
          return window == m_wnd || (m_owner && window == m_owner->window());
        },
        [this] { OnCancelButton(); });
  }
  // Everything waiting is handled, the main window's events included: it keeps painting, and a
  // flow that did not make the window modal leaves the main window usable.
  QCoreApplication::processEvents();
}

void CProgressWnd::OnCancelButton() {
  SavePosition();
  m_bCancelPressed = true;
  Hide();
  if (m_bModalMode && m_wnd) {
    // A modal run is over for good: the window goes, so everything later does nothing. This may
    // run inside the button's own click, so Qt deletes the widgets once that has returned.
    QWidget* wnd = m_wnd;
    m_btnCancel->disconnect();
    m_wnd = nullptr;
    m_stText = nullptr;
    m_ctlBar = nullptr;
    m_btnCancel = nullptr;
    wnd->deleteLater();
  }
  if (m_owner) {
    QWidget* main = m_owner->window();
    main->raise();
    main->activateWindow();
  }
}

void CProgressWnd::DestroyWindow() {
  SavePosition();
  if (m_bModalMode) {
    m_bModalMode = false;
    for (const QPointer<QWidget>& part : m_partsDisabled) {
      if (part) part->setEnabled(true);
    }
    m_partsDisabled.clear();
  }
  if (m_wnd) {
    m_btnCancel->disconnect();
    delete m_wnd.data();
  }
}

void CProgressWnd::SavePosition() {
  if (!m_wnd) return;
  const QPoint topLeft = m_wnd->frameGeometry().topLeft();
  QSettings settings;
  settings.beginGroup(kSection);
  settings.setValue(kKeyX, topLeft.x());
  settings.setValue(kKeyY, topLeft.y());
}

QtProgressWindowFactory::QtProgressWindowFactory(
    QWidget* owner, std::function<std::vector<QPointer<QWidget>>()> modalParts)
    : m_owner(owner), m_modalParts(std::move(modalParts)) {}

std::unique_ptr<ProgressWindow> QtProgressWindowFactory::Create(const std::string& title,
                                                                bool smooth) {
  return std::make_unique<CProgressWnd>(
      m_owner, title, smooth, m_modalParts ? m_modalParts() : std::vector<QPointer<QWidget>>{});
}

}  // namespace ui
