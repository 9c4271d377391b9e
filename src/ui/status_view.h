#pragma once

#include <string>

namespace ui {

// The texts of the status line that the link and the flows report through: the USB link, the
// flash stage and the flash identity; and, set by the front end, how the last flow ended. They
// belong to the view, as the window's members; a report assigns one and then refreshes the view.
struct StatusTexts {
  std::string m_strUsbConnection;
  std::string m_strFlashStatus;
  std::string m_strFlashId;
  std::string m_strFlowEnding;  // until the next command starts
};

// The view the flows refresh after they change a status text or a slot label
// (the window copies its members into its controls; the command-line tool may print).
class StatusView {
 public:
  virtual ~StatusView() = default;
  // Returns false when a value failed its check on the way in (the user has been told).
  virtual bool UpdateData(bool saveAndValidate) = 0;
  virtual StatusTexts& statusTexts() = 0;
};

// For callers that show nothing.
class NullStatusView final : public StatusView {
 public:
  bool UpdateData(bool) override { return true; }
  StatusTexts& statusTexts() override { return m_texts; }

 private:
  StatusTexts m_texts;
};

}  // namespace ui
