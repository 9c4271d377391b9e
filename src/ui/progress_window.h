#pragma once

#include <memory>
#include <string>

namespace ui {

// The progress popup that long flash work steps and that lets the user cancel it.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  // Disables the owner while the window is up (the flows' Program, Reader and Writer do this).
  virtual void MakeModal(const std::string& title, bool smooth) = 0;
  virtual void SetRange(int lower, int upper, int step) = 0;
  // Returns the previous position; shows the window again if it was hidden.
  virtual int SetPos(int position) = 0;
  virtual int StepIt() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // Lets the window process pending events; with escapeCancels, Escape acts as Cancel.
  virtual void PumpMessages(bool escapeCancels) = 0;
  virtual bool IsCancelled() const = 0;
  virtual void Hide() = 0;
};

// Makes the progress window of one flow run; it is shown as soon as it exists and goes away
// when the flow destroys it.
class ProgressWindowFactory {
 public:
  virtual ~ProgressWindowFactory() = default;
  virtual std::unique_ptr<ProgressWindow> Create(const std::string& title, bool smooth) = 0;
};

}  // namespace ui
