/*
 * Hands the window an environment that carries the guard's notice; the guard exists by then, being
 * the member declared first.
 */
#include "app/programmer_start.h"

namespace {

ProgrammerEnvironment WithSettingsNotice(ProgrammerEnvironment environment,
                                         const SettingsFileGuard& settings) {
  environment.settingsNotice = settings.notice();
  return environment;
}

}  // namespace

ProgrammerStart::ProgrammerStart(ProgrammerEnvironment environment)
    : m_window(nullptr, WithSettingsNotice(std::move(environment), m_settings)) {}
