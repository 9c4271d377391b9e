/*
 * Splits each progress window in two: the flow owns a thin forwarding handle, while the factory
 * keeps the record with the fake window behind it. A test can therefore prepare a window before
 * the flow creates it and inspect it after the flow has dropped it. The factory has to outlive the
 * handles, which write into its records to the end.
 */
#include "support/fake_progress_factory.h"

namespace testing_support {
namespace {

// The flow's view of a recorded window: forwards every call and notes what the record keeps.
class RecordedWindow final : public ui::ProgressWindow {
 public:
  explicit RecordedWindow(ProgressRecord& record) : m_record(record) {}
  ~RecordedWindow() override { m_record.destroyed = true; }

  void MakeModal(const std::string& title, bool smooth) override {
    m_record.window.MakeModal(title, smooth);
  }
  void SetRange(int lower, int upper, int step) override {
    m_record.ranges.emplace_back(lower, upper);
    m_record.window.SetRange(lower, upper, step);
  }
  int SetPos(int position) override { return m_record.window.SetPos(position); }
  int StepIt() override { return m_record.window.StepIt(); }
  void SetStatusText(const std::string& text) override { m_record.window.SetStatusText(text); }
  void PumpMessages(bool escapeCancels) override { m_record.window.PumpMessages(escapeCancels); }
  bool IsCancelled() const override { return m_record.window.IsCancelled(); }
  void Hide() override { m_record.window.Hide(); }

 private:
  ProgressRecord& m_record;
};

}  // namespace

ProgressRecord& FakeProgressFactory::Pending() {
  // Equal numbers mean that no prepared record is waiting. After one Create both are 1, so next()
  // adds a second record; calling it again finds 2 against 1 and returns the same one.
  if (m_records.size() == m_handedOut) m_records.push_back(std::make_unique<ProgressRecord>());
  return *m_records[m_handedOut];
}

FakeProgressWindow& FakeProgressFactory::next() { return Pending().window; }

std::unique_ptr<ui::ProgressWindow> FakeProgressFactory::Create(const std::string& title,
                                                                bool smooth) {
  ProgressRecord& record = Pending();
  record.title = title;
  record.smooth = smooth;
  // From here on Pending() moves to a new record; the reference stays good because the vector
  // holds pointers, not the records themselves.
  ++m_handedOut;
  return std::make_unique<RecordedWindow>(record);
}

}  // namespace testing_support
