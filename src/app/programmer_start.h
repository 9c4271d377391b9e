#pragma once

#include "app/settings_file_guard.h"
#include "app/siren_programmer_dlg.h"

// The program as main starts it, and as tests start it: the user's settings file is looked at
// before anything reads it, then the window is built and tells of a settings file it passed over.
class ProgrammerStart {
 public:
  // Needs the application with its organisation and name.
  explicit ProgrammerStart(ProgrammerEnvironment environment = {});

  CSirenProgrammerDlg& window() { return m_window; }

 private:
  SettingsFileGuard m_settings;  // first: the window reads its settings as it is built
  CSirenProgrammerDlg m_window;
};
