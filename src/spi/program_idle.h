#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace spi {

// How long chip select stays high after each page program before the next page's write enable:
// the time the chip is given to finish the page. Too short, and the busy chip ignores the next
// page, which costs a whole slot to send again; too long, and every page pays for the wait.
// Page times differ from chip to chip and grow with wear (0.64 ms typical, up to 5 ms), so the
// idle follows what the chip shows: status reads during each idle tell, to a few per cent, when
// each page's cycle ended, and the idle chosen is the one that would have cost the least over
// the pages seen last.
class ProgramIdle {
 public:
  // Where in the idle the status is looked at, as shares of it; the next page's own status
  // read comes at its end. Dense near the end, where a chip's times gather once the idle fits.
  static constexpr std::array<double, 4> kLooks{0.5, 0.85, 0.93, 0.97};
  // A little longer than a typical page program cycle, before anything has been seen.
  static constexpr double kStartSeconds = 0.0007;
  // Bounds: half as long again as the longest page program of the M25P family (5 ms), and far
  // below the shortest.
  static constexpr double kLongestSeconds = 0.0075;
  static constexpr double kShortestSeconds = 0.00005;
  // Pages whose cycles count for the next choice, while the idle moves by less than
  // kSteadyShare at a time.
  static constexpr size_t kPagesRemembered = 256;
  static constexpr double kSteadyShare = 0.05;

  double seconds() const { return m_seconds; }

  // A page's program cycle ended within this time after chip select rose (an upper bound).
  void Observe(double cycleSeconds);
  // Chooses the idle for the next pages from the cycles seen; slotSeconds is what a page costs
  // besides its idle (its frames on the wire).
  void Adapt(double slotSeconds);
  // Forgets everything seen: another chip may be on the cable now.
  void Reset();

  // What a page costs with the given idle, on average over the cycles seen: a cycle longer
  // than the idle makes the next pages' slots pass unused until it ends.
  double CostOf(double idleSeconds, double slotSeconds) const;

 private:
  double m_seconds = kStartSeconds;
  std::vector<double> m_cycles;  // a ring of the last kPagesRemembered
  size_t m_next = 0;
};

}  // namespace spi
