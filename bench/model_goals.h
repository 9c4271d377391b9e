#pragma once

// The goals the flash models judge their figures by, and the table they print them in.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bench {

// A ratio allowed up to a round-trip cost; in a list the first row that applies counts, and
// above the last one the ratio is shown without a verdict.
struct RatioGoal {
  double upToRoundTripMs;
  double maxRatio;
};

// One line of the goals table; no verdict when the goal does not apply.
struct Goal {
  std::string text;
  std::string figure;
  std::optional<bool> met;
};

inline std::string Figure(const char* format, double value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The line of a ratio against its floor (named as "floor"), judged by the first goal whose
// round-trip cost is not below the one in use.
inline Goal RatioGoalLine(const std::string& what, const std::string& floor,
                          std::span<const RatioGoal> goals, double ratio, double roundTripMs) {
  const auto goal = std::find_if(goals.begin(), goals.end(), [&](const RatioGoal& each) {
    return roundTripMs <= each.upToRoundTripMs;
  });
  if (goal != goals.end()) {
    return {what + Figure(" <= %.2f x ", goal->maxRatio) + floor +
                Figure(" (goal for <= %g ms)", goal->upToRoundTripMs),
            Figure("%.2f", ratio), ratio <= goal->maxRatio};
  }
  return {what + " x " + floor +
              Figure(goals.size() > 1 ? " (goals for <= %g ms only)" : " (goal for <= %g ms only)",
                     goals.back().upToRoundTripMs),
          Figure("%.2f", ratio), std::nullopt};
}

inline void PrintGoals(const std::vector<Goal>& goals, double roundTripMs) {
  size_t width = 52;
  for (const Goal& goal : goals) width = std::max(width, goal.text.size());
  std::printf("\nGoals (FtdiCable, %g ms per USB round trip)\n", roundTripMs);
  for (const Goal& goal : goals) {
    const std::string verdict =
        !goal.met ? "(no goal at this round-trip cost)"
                  : Figure(*goal.met ? "met at %g ms" : "NOT met at %g ms", roundTripMs);
    std::printf("  %-*s %10s   %s\n", int(width), goal.text.c_str(), goal.figure.c_str(),
                verdict.c_str());
  }
}

}  // namespace bench
