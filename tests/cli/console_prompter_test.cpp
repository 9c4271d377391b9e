#include "cli/console_prompter.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/answer_policy.h"
#include "ui/file_dialogs.h"

namespace {

using cli::Loudness;

ui::MessageBox Detail(std::string text) {
  ui::MessageBox box = ui::InformationBox(std::move(text));
  box.detail = true;
  return box;
}

ui::MessageBox Notice(std::string text) {
  ui::MessageBox box = ui::InformationBox(std::move(text));
  box.notice = true;
  return box;
}

// Every box as "halvon-siren: " and its text; a caption only where it means something; later
// lines indented, or joined at -vv; reports and details only at the loudness that asks for them.
TEST(ConsolePrompter, PrintsEachBoxAsItsLoudnessAsks) {
  const ui::MessageBox warning{"Firmware file not found.\nUpdate not possible.",
                               ui::kWarningCaption, ui::Icon::Stop};
  struct Case {
    ui::MessageBox box;
    Loudness loudness;
    std::string source;
    std::string printed;
  } cases[] = {
      {warning, Loudness::Quiet, "",
       "halvon-siren: Warning: Firmware file not found.\n  Update not possible.\n"},
      {warning, Loudness::Detailed, "",
       "halvon-siren: Warning: Firmware file not found. Update not possible.\n"},
      {{"Line one.\n\nLine three.", "Halvon"},
       Loudness::Normal,
       "sim:/s.bin",
       "halvon-siren: sim:/s.bin: Line one.\n  Line three.\n"},
      {ui::InformationBox("FT2232C device found."), Loudness::Normal, "", ""},
      {ui::InformationBox("FT2232C device found."), Loudness::Informative, "",
       "halvon-siren: FT2232C device found.\n"},
      {Detail("Flash Status Register = 0x0."), Loudness::Informative, "", ""},
      {Detail("Flash Status Register = 0x0."), Loudness::Detailed, "",
       "halvon-siren: Flash Status Register = 0x0.\n"},
      // What a chosen mode did is shown unless only problems are asked for, and is none.
      {Notice("Message 3 reaches -19.2 LUFS; louder would clip."), Loudness::Normal, "",
       "halvon-siren: Message 3 reaches -19.2 LUFS; louder would clip.\n"},
      {Notice("Message 3 reaches -19.2 LUFS; louder would clip."), Loudness::Quiet, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    std::ostringstream err;
    cli::MessageOutput output(err, false);
    cli::ConsolePrompter prompter(output, c.loudness, c.source);
    prompter.ShowMessage(c.box);
    EXPECT_EQ(err.str(), c.printed);
    // Only errors and warnings count as problems, whether printed or not.
    const bool problem = c.box.buttons == ui::Buttons::Ok && !c.box.informational;
    EXPECT_EQ(prompter.problemsShown(), problem ? 1 : 0);
  }
}

// Nobody is at the terminal: a command answers the questions and dialogs its rules name, out
// loud and without the caption's word (a decision, no warning), and any other is refused so
// that nothing goes ahead, told, counted as a problem and reported (the tests fail on it).
TEST(ConsolePrompter, AnswersOnlyWhatTheCommandsRulesCover) {
  ui::MessageBox firmwareWarning{"Changing the firmware ...\nAbort?", ui::kWarningCaption,
                                 ui::Icon::Stop, ui::Buttons::YesNo};
  firmwareWarning.question = ui::Question::AbortFirmwareChange;
  ui::MessageBox damagedFirmware{"The firmware file fw.hex is damaged ...\nWrite it anyway?",
                                 ui::kWarningCaption, ui::Icon::Exclamation, ui::Buttons::YesNo};
  damagedFirmware.question = ui::Question::WriteDamagedFirmware;
  const ui::FileDialog hexOpen = ui::HexOpenDialog("");
  const ui::FileDialog hmgSave = ui::HmgDialog(ui::FileDialog::Kind::Save, "");
  cli::Options updateFirmware;
  updateFirmware.command = cli::Command::UpdateFirmware;
  updateFirmware.input = "/home/user/sirens/fw.hex";
  cli::Options programForced;
  programForced.command = cli::Command::Program;
  programForced.force = true;
  cli::Options read;
  read.command = cli::Command::Read;
  read.input = "/home/user/sirens/copy.hmg";
  constexpr const char* kNoAnswer = "\n  (this command has no answer to it: nothing goes ahead)\n";
  struct Case {
    const char* name;
    const cli::Options& options;
    std::optional<ui::MessageBox> box;
    std::optional<ui::FileDialog> dialog;
    std::string answer;  // "No", "Cancel", a path, or "" for no file
    std::string printed;
  } cases[] = {
      {"update-firmware's warning",
       updateFirmware,
       firmwareWarning,
       {},
       "No",
       "halvon-siren: Changing the firmware ...\n  Abort?\n  (answered No)\n"},
      {"update-firmware's HEX file", updateFirmware, {}, hexOpen, "/home/user/sirens/fw.hex", ""},
      {"a damaged firmware file",
       updateFirmware,
       damagedFirmware,
       {},
       "No",
       "halvon-siren: The firmware file fw.hex is damaged ...\n  Write it anyway?\n"
       "  (answered No: --force answers Yes)\n"},
      {"a damaged firmware file, program --force",
       programForced,
       damagedFirmware,
       {},
       "Yes",
       "halvon-siren: The firmware file fw.hex is damaged ...\n  Write it anyway?\n"
       "  (answered Yes: --force)\n"},
      {"read's image file", read, {}, hmgSave, "/home/user/sirens/copy.hmg", ""},
      {"the warning during read",
       read,
       firmwareWarning,
       {},
       "Cancel",
       std::string("halvon-siren: Warning: Changing the firmware ...\n  Abort?") + kNoAnswer},
      {"a HEX file during read",
       read,
       {},
       hexOpen,
       "",
       std::string("halvon-siren: A file to open (HEX Files (*.hex))") + kNoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream err;
    cli::MessageOutput output(err, false);
    std::vector<std::string> unexpected;
    cli::ConsolePrompter prompter(output, Loudness::Quiet, {}, cli::PolicyFor(c.options),
                                  [&](const std::string& what) { unexpected.push_back(what); });
    std::string answer;
    if (c.box) {
      static constexpr const char* kNames[] = {"OK", "Cancel", "Yes", "No"};
      answer = kNames[int(prompter.ShowMessage(*c.box))];
    } else {
      answer = prompter.ChooseFile(*c.dialog).value_or("");
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(err.str(), c.printed);
    const bool expected = c.printed.find("no answer") == std::string::npos;
    EXPECT_EQ(unexpected.size(), expected ? 0u : 1u);
    EXPECT_EQ(prompter.problemsShown(), expected ? 0 : 1);
  }
}

// Messages land above the progress lines that a terminal keeps redrawing below them.
TEST(MessageOutput, MessagesGoAboveTheProgressLines) {
  std::ostringstream err;
  {
    cli::MessageOutput output(err, true);
    const int a = output.OpenLine();
    const int b = output.OpenLine();
    output.SetLine(a, "a 10%");
    output.SetLine(b, "b 20%");
    output.SetLine(b, "b 20%");  // unchanged: nothing drawn
    output.Write("halvon-siren: message\n");
    output.FreezeLine(a);
  }
  EXPECT_EQ(err.str(),
            "\ra 10%\x1b[K"
            "\ra 10%\x1b[K\nb 20%\x1b[K"
            "\r\x1b[1A\x1b[Jhalvon-siren: message\na 10%\x1b[K\nb 20%\x1b[K"
            "\r\x1b[1A\x1b[Ja 10%\nb 20%\x1b[K"
            "\n");
}

// A line wider than the terminal would wrap and put every redraw below it one row off.
TEST(MessageOutput, ProgressLinesAreCutToTheTerminalsWidth) {
  std::ostringstream err;
  cli::MessageOutput output(err, true, 10);
  output.SetLine(output.OpenLine(), "sim:/home/user/sirens/a.bin  Erasing...");
  EXPECT_EQ(err.str(), "\rsim:/home\x1b[K");
}

}  // namespace
