#pragma once

#include <string>

namespace ui {

// The progress popup that long flash work steps and that lets the user cancel it.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void MakeModal(const std::string& title, bool smooth) = 0;
  virtual void SetRange(int lower, int upper, int step) = 0;
  virtual int SetPos(int position) = 0;
  virtual int StepIt() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // Lets the window process pending events; with escapeCancels, Escape acts as Cancel.
  virtual void PumpMessages(bool escapeCancels) = 0;
  virtual bool IsCancelled() const = 0;
  virtual void Hide() = 0;
};

}  // namespace ui
