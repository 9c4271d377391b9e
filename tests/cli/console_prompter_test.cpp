#include "cli/console_prompter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using cli::Loudness;

ui::MessageBox Detail(std::string text) {
  ui::MessageBox box = ui::InformationBox(std::move(text));
  box.detail = true;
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
      {{"Abort?", ui::kWarningCaption, ui::Icon::Stop, ui::Buttons::YesNo},
       Loudness::Quiet,
       "",
       "halvon-siren: Warning: Abort?\n  (answered Cancel)\n"},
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
