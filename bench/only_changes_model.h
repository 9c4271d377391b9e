#pragma once

// The model of writing only what must change (FlashJob::onlyChanges) of a siren image that fills
// an M25P16, against the floor of writing the whole image, for what the chip held before.

#include <string_view>

#include "flash_bench.h"

namespace bench {

// What the chip holds before the write, and the image written (see only_changes_model.cpp).
struct ChangeScenario;

// The scenarios' names, as --scenario takes them.
inline constexpr const char* kChangeScenarioNames = "blank|same|one-message|new-length";

// The scenario of that name; null for none.
const ChangeScenario* FindChangeScenario(std::string_view name);

// Runs the scenario and prints its report, its last lines the only-changes run against the
// full-write floor. Exit status: 0 when every run left the chip as it should, 1 when not.
int RunOnlyChanges(const Settings& settings, const ChangeScenario& scenario);

}  // namespace bench
