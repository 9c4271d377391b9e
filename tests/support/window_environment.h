#pragma once

#include <QAudioDevice>
#include <QUrl>

#include "app/siren_programmer_dlg.h"
#include "support/temp_dir.h"

namespace testing_support {

// The window as the tests open it: the program's folder is dir, the temporary files go to
// dir/work, the siren is simulated in dir/siren.bin, links open nowhere and there is no sound
// output. A null prompter means the window's own boxes.
inline ProgrammerEnvironment WindowEnvironment(const TempDir& dir, ui::Prompter* prompter) {
  ProgrammerEnvironment environment;
  environment.prompter = prompter;
  environment.appDir = dir.path().string() + "/";
  environment.workFolder = dir / "work";
  environment.cable = "sim:" + (dir / "siren.bin");
  environment.openUrl = [](const QUrl&) { return true; };
  environment.soundOutput = [] { return QAudioDevice(); };
  return environment;
}

}  // namespace testing_support
