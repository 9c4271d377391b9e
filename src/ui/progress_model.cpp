#include "ui/progress_model.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace ui {

namespace {

int PercentOf(int position, int lower, int upper) {
  if (lower >= upper) return 0;
  // In double: neither the distance from the low end nor the range's width fits an int.
  const double exact = (double(position) - lower) * 100.0 / (double(upper) - lower) + 0.5;
  return int(std::clamp(exact, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

void ProgressModel::SetRange(int lower, int upper, int step) {
  m_lower = lower;
  m_upper = upper;
  m_step = step;
}

int ProgressModel::SetPos(int position) {
  const int previous = m_position;
  m_position = position;
  m_percent = PercentOf(position, m_lower, m_upper);
  return previous;
}

int ProgressModel::NextStep() const { return int(uint32_t(m_position) + uint32_t(m_step)); }

void ProgressModel::SetStatusText(const std::string& text) {
  std::size_t end = std::min(text.size(), kMaxStatusBytes);
  // A cut inside a character takes the whole character off.
  if (end < text.size()) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  m_statusText = text.substr(0, end);
}

}  // namespace ui
