#pragma once

namespace ui {

// The view the flows refresh after they change a status text or a slot label
// (the window copies its members into its controls; the command-line tool may print).
class StatusView {
 public:
  virtual ~StatusView() = default;
  virtual void UpdateData(bool saveAndValidate) = 0;
};

// For callers that show nothing.
class NullStatusView final : public StatusView {
 public:
  void UpdateData(bool) override {}
};

}  // namespace ui
