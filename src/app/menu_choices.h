#pragma once

#include "app/siren_programmer_dlg.h"
#include "programmer_ids.h"

// The checked items of the Tools menu that are the window's own choices: each is kept in the
// settings as 0 or 1 (absent, it is off), written the moment it is toggled.
struct MenuChoice {
  int command;
  const char* setting;
  int CSirenProgrammerDlg::*member;
  bool changesSound;  // the loudness labels and the Flash Use bar follow it
};

inline constexpr MenuChoice kMenuChoices[] = {
    {res::programmer::kWriteOnlyChanges, "Write Only Changes",
     &CSirenProgrammerDlg::m_bWriteOnlyChanges, false},
    {res::programmer::kMatchLoudness, "Match Loudness", &CSirenProgrammerDlg::m_bMatchLoudness,
     true},
    {res::programmer::kTrimSilence, "Trim Silence", &CSirenProgrammerDlg::m_bTrimSilence, true},
};

inline const MenuChoice* FindMenuChoice(int command) {
  for (const MenuChoice& choice : kMenuChoices) {
    if (choice.command == command) return &choice;
  }
  return nullptr;
}
