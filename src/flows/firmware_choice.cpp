/*
 * Handles the user's choices about firmware: the warning, the file, the check for damage and the
 * DIP switch flag. UpdateFirmwareWithWavs runs the warning, the banner and the file choice in that
 * order, and a warning not answered No leaves the set-up as it was. The flags and the path live in
 * SirenSetup, and FirmwareDisplay mirrors them for the window, so both change together.
 */
#include "flows/firmware_choice.h"

#include "base/system_calls.h"
#include "base/text_format.h"
#include "image/firmware_hex_check.h"
#include "image/firmware_hex_loader.h"
#include "ui/file_dialogs.h"

namespace flows {

bool WarnAndAbort(ui::Prompter& prompter) {
  ui::MessageBox warning{
      "Changing the firmware can \nhave undesired effects. \nOnly do so if you are \ncertain. "
      "The current version \nwill be overwritten.\nAbort?",
      ui::kWarningCaption, ui::Icon::Stop, ui::Buttons::YesNo};
  warning.question = ui::Question::AbortFirmwareChange;
  return prompter.ShowMessage(warning) != ui::Answer::No;
}

// An empty result means go on, and covers three cases: the file gave no text, no damage was found,
// or the user accepted the damage.
std::optional<Outcome> RefusalOfDamagedFirmware(ui::Prompter& prompter,
                                                const std::string& m_strHexPath,
                                                const std::string& m_strAppDir) {
  const auto text = image::ReadFirmwareHexFile(m_strHexPath, m_strAppDir);
  if (!text) return std::nullopt;
  const auto damage = image::CheckHexText(*text);
  if (!damage) return std::nullopt;
  ui::MessageBox question{
      base::Format("The firmware file %s is damaged: %s (line %d).\nWrite it to the siren anyway?",
                   base::ShownPath(m_strHexPath).c_str(), damage->reason.c_str(), damage->line),
      ui::kWarningCaption, ui::Icon::Exclamation, ui::Buttons::YesNo};
  question.question = ui::Question::WriteDamagedFirmware;
  question.defaultAnswer = ui::Answer::No;
  // Only an explicit Yes goes on; a box closed some other way refuses.
  if (prompter.ShowMessage(question) == ui::Answer::Yes) return std::nullopt;
  // The outcome keeps the question's first line, which tells of the damage, and drops "Write it to
  // the siren anyway?" after the line break.
  return Ended(Ending::Refused,
               {question.text.substr(0, question.text.find('\n')), std::nullopt, m_strHexPath});
}

void ShowFirmwareBanner(FirmwareDisplay& display, ui::StatusView& view) {
  display.m_bFirmwareBanner = true;
  view.UpdateData(false);
}

bool ChooseFirmwareFile(ui::Prompter& prompter, image::SirenSetup& setup,
                        FirmwareDisplay& display) {
  const auto path = prompter.ChooseFile(ui::HexOpenDialog(display.m_strHexDir));
  if (path) {
    // A dismissed dialog leaves the earlier path and folder alone, but an empty path replaces both
    // before firmware mode goes off below.
    setup.m_strHexPath = *path;
    display.m_strHexDir = ui::FolderOf(*path);
    if (!path->empty()) return true;
  }
  setup.m_bFirmware = 0;
  prompter.ShowMessage(ui::CautionBox("No firmware loaded!\nTorvi firmware will NOT be updated!"));
  display.m_bFirmwareBanner = false;
  return false;
}

void UpdateFirmwareWithWavs(ui::Prompter& prompter, ui::StatusView& view, image::SirenSetup& setup,
                            FirmwareDisplay& display) {
  // Switching off asks nothing and leaves the firmware path in the set-up.
  if (setup.m_bFirmware) {
    setup.m_bFirmware = 0;
    display.m_bFirmwareBanner = false;
    display.m_strFirmwareLine.clear();
  } else if (!WarnAndAbort(prompter)) {
    // The flag is set before a file is known; ChooseFirmwareFile clears it and the banner again
    // when none is chosen.
    setup.m_bFirmware = 1;
    ShowFirmwareBanner(display, view);
    if (ChooseFirmwareFile(prompter, setup, display)) {
      display.m_strFirmwareLine = setup.m_strHexPath;
    } else {
      display.m_strFirmwareLine.clear();
    }
  }
  view.UpdateData(false);
}

void ToggleDipSwitch32Tone(image::SirenSetup& setup, FirmwareDisplay& display) {
  // Any non-zero flag counts as on and becomes 0, while 0 becomes 1; the badge follows the new
  // value.
  setup.m_bDipSwitch32Tone = setup.m_bDipSwitch32Tone ? 0 : 1;
  display.m_bDipBadge = setup.m_bDipSwitch32Tone != 0;
}

}  // namespace flows
