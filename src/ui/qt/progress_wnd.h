#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/progress_model.h"
#include "ui/progress_window.h"
#include "ui/qt/translation.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

// The progress popup of the flash flows: a text line, a bar, the percentage in the caption and
// a Cancel button. It is no modal dialog: the flow keeps running and lets the popup see its
// events through PumpMessages, which is the only way Cancel reaches a running flow.
class CProgressWnd final : public ProgressWindow {
 public:
  // Creates the window at once (shown). owner may be null. modalParts: the owner's widgets that
  // MakeModal disables (the main window's menu bar and input controls) and the destruction
  // enables again. Disabling the owner's top-level window itself would disable this popup too.
  CProgressWnd(QWidget* owner, const std::string& title, bool smooth,
               std::vector<QPointer<QWidget>> modalParts = {});
  ~CProgressWnd() override;
  CProgressWnd(const CProgressWnd&) = delete;
  CProgressWnd& operator=(const CProgressWnd&) = delete;

  // Builds and shows the popup; false when a popup exists already.
  bool Create(QWidget* owner, const std::string& title, bool smooth);

  void MakeModal(const std::string& title, bool smooth) override;
  void SetRange(int lower, int upper, int step) override;
  int SetPos(int position) override;
  int StepIt() override;
  void SetStatusText(const std::string& text) override;
  void PumpMessages(bool escapeCancels) override;
  bool IsCancelled() const override { return m_bCancelPressed; }
  void Hide() override;

  void Show();
  void OnCancelButton();
  // Saves the position, gives the owner its input back and destroys the popup.
  void DestroyWindow();
  // The popup, or null once it is gone.
  QWidget* window() const { return m_wnd; }

 private:
  void Layout(int lineCount, int width);
  void Place();
  void SavePosition();

  QPointer<QWidget> m_owner;
  std::vector<QPointer<QWidget>> m_modalParts;
  std::vector<QPointer<QWidget>> m_partsDisabled;  // what MakeModal disabled, enabled on exit
  bool m_bCancelPressed = false;
  bool m_bModalMode = false;
  ProgressModel m_model;
  int m_nTextLineCount = 4;
  QPointer<QWidget> m_wnd;
  QPointer<QLabel> m_stText;
  QPointer<QProgressBar> m_ctlBar;
  QPointer<QPushButton> m_btnCancel;
  QString m_strCancelText = Translated(" Cancel ");
};

// The progress popup that is showing over owner, or null: boxes shown meanwhile go above it.
QWidget* VisibleProgressPopup(const QWidget* owner);

// Makes one CProgressWnd per flow run, owned by the main window; modalParts is asked each time,
// so it always names the owner's current controls.
class QtProgressWindowFactory final : public ProgressWindowFactory {
 public:
  QtProgressWindowFactory(QWidget* owner,
                          std::function<std::vector<QPointer<QWidget>>()> modalParts);
  std::unique_ptr<ProgressWindow> Create(const std::string& title, bool smooth) override;

 private:
  QPointer<QWidget> m_owner;
  std::function<std::vector<QPointer<QWidget>>()> m_modalParts;
};

}  // namespace ui
