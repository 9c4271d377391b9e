#pragma once

#include "dialog_template.h"

// The ids of Halvon Autorun: its templates, controls, commands and strings, named once for the
// templates, the launcher and its tests. The numbers are those of the original resources.
namespace res::autorun {

enum Resource : int {
  kAboutBox = 100,
  kLauncherDialog = 102,
};

enum Control : int {
  kInstall = kIdOk,
  kCancel = kIdCancel,
  kViewGuide = 1000,
};

// The About item of the launcher's context menu (the window menu's IDM_ABOUTBOX).
enum Command : int {
  kAboutCommand = 16,
};

enum String : int {
  kAutomationFailed = 100,
  kAboutMenuItem = 101,
};

}  // namespace res::autorun
