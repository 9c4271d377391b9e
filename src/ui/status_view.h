#pragma once

namespace ui {

// The view the flows refresh after they change a status text or a slot label
// (the window copies its members into its controls; the command-line tool may print).
class StatusView {
 public:
  virtual ~StatusView() = default;
  // Returns false when a value failed its check on the way in (the user has been told).
  virtual bool UpdateData(bool saveAndValidate) = 0;
};

// For callers that show nothing.
class NullStatusView final : public StatusView {
 public:
  bool UpdateData(bool) override { return true; }
};

}  // namespace ui
