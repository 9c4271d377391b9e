#include "spi/program_idle.h"

#include <algorithm>
#include <cmath>

namespace spi {

void ProgramIdle::Observe(double cycleSeconds) {
  if (!(cycleSeconds > 0)) return;
  if (m_cycles.size() < kPagesRemembered) {
    m_cycles.push_back(cycleSeconds);
  } else {
    m_cycles[m_next] = cycleSeconds;
    m_next = (m_next + 1) % kPagesRemembered;
  }
}

double ProgramIdle::CostOf(double idleSeconds, double slotSeconds) const {
  if (m_cycles.empty()) return 0;
  const double slot = idleSeconds + slotSeconds;
  double slots = 0;
  for (const double cycle : m_cycles) {
    // Each slot that ends before the cycle does is one the busy chip ignores.
    slots += 1 + (cycle <= idleSeconds ? 0 : std::ceil((cycle - idleSeconds) / slot - 1e-9));
  }
  return slots * slot / double(m_cycles.size());
}

void ProgramIdle::Adapt(double slotSeconds) {
  if (m_cycles.empty()) return;
  // The cost only steps where an idle just covers a cycle seen, so those are the candidates;
  // of equal costs the longer idle is kept, which ignores fewer pages should the chip slow.
  std::vector<double> candidates = m_cycles;
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  double best = m_seconds;
  double bestCost = CostOf(best, slotSeconds);
  for (const double candidate : candidates) {
    const double idle = std::clamp(candidate, kShortestSeconds, kLongestSeconds);
    const double cost = CostOf(idle, slotSeconds);
    if (cost < bestCost * (1 - 1e-9) || (cost <= bestCost * (1 + 1e-9) && idle > best)) {
      best = idle;
      bestCost = cost;
    }
  }
  // Where the status was looked at depends on the idle: cycles seen under one far from the new
  // one are known too coarsely to weigh against those the new looks will show.
  if (std::abs(best - m_seconds) > kSteadyShare * m_seconds) {
    m_cycles.clear();
    m_next = 0;
  }
  m_seconds = best;
}

void ProgramIdle::Reset() {
  m_seconds = kStartSeconds;
  m_cycles.clear();
  m_next = 0;
}

}  // namespace spi
