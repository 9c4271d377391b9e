#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace ui {

// The figures and texts of one progress display, worked out once for every view of it: the
// popup and the terminal line both draw what this holds, so what they show cannot differ.
class ProgressModel {
 public:
  // A status text keeps what fits the window's 512-byte text buffer.
  static constexpr std::size_t kMaxStatusBytes = 511;

  explicit ProgressModel(std::string title = {}) : m_title(std::move(title)) {}

  // The position and the percentage stay as they are until the next move.
  void SetRange(int lower, int upper, int step);
  // Returns the previous position. Any position is kept, also one outside the range.
  int SetPos(int position);
  // The position one step on: positions are 32-bit and wrap like a progress control's.
  int NextStep() const;
  void SetStatusText(const std::string& text);

  int Lower() const { return m_lower; }
  int Upper() const { return m_upper; }
  int Position() const { return m_position; }
  // How far the last move got, in whole percent: a half is added and the fraction dropped, so
  // a half rounds up. Below 0 or above 100 where the position is outside the range; 0 for an
  // empty or reversed range.
  int Percent() const { return m_percent; }
  const std::string& Title() const { return m_title; }
  // The last status text, cut at kMaxStatusBytes without splitting a UTF-8 sequence.
  const std::string& StatusText() const { return m_statusText; }

 private:
  std::string m_title;
  std::string m_statusText;
  int m_lower = 0;
  int m_upper = 100;
  int m_step = 1;
  int m_position = 0;
  int m_percent = 0;
};

}  // namespace ui
