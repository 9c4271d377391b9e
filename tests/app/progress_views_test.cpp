#include <gtest/gtest.h>

#include <QMainWindow>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/terminal_progress.h"
#include "ui/qt/progress_wnd.h"

namespace {

// The last "N%" in a text, or nothing.
std::optional<int> LastPercent(const std::string& text) {
  static const std::regex percent("(-?[0-9]+)%");
  std::optional<int> last;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), percent);
       it != std::sregex_iterator(); ++it) {
    last = std::stoi((*it)[1].str());
  }
  return last;
}

// The popup and the terminal line, driven by the same calls, show the same percentage after
// each of them: out of range, across empty ranges and at the rounding edges.
TEST(ProgressViews, PopupAndTerminalLineShowTheSamePercentage) {
  QMainWindow owner;
  owner.show();
  ui::CProgressWnd popup(&owner, "T", false);
  std::ostringstream out;
  cli::MessageOutput output(out, true);
  cli::TerminalProgress line(output, cli::ProgressStyle::Terminal, "T");

  using Call = std::function<void(ui::ProgressWindow&)>;
  const std::vector<Call> calls = {
      [](ui::ProgressWindow& w) { w.SetStatusText("Erasing..."); },
      [](ui::ProgressWindow& w) { w.SetRange(-4, 4, 3); },
      [](ui::ProgressWindow& w) { w.SetPos(-1); },
      [](ui::ProgressWindow& w) { w.StepIt(); },
      [](ui::ProgressWindow& w) { w.StepIt(); },
      [](ui::ProgressWindow& w) { w.StepIt(); },
      [](ui::ProgressWindow& w) { w.SetRange(0, 300, 1); },
      [](ui::ProgressWindow& w) { w.SetPos(1); },
      [](ui::ProgressWindow& w) { w.SetPos(2); },
      [](ui::ProgressWindow& w) { w.SetRange(7, 7, 1); },
      [](ui::ProgressWindow& w) { w.SetPos(9); },
      [](ui::ProgressWindow& w) { w.SetRange(0, 1000, 5); },
      [](ui::ProgressWindow& w) { w.SetPos(990); },
      [](ui::ProgressWindow& w) { w.StepIt(); },
      [](ui::ProgressWindow& w) { w.SetStatusText("Programming..."); },
      [](ui::ProgressWindow& w) { w.SetPos(-20); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    calls[i](popup);
    calls[i](line);
    // The caption is the bare title until the percentage first moves off 0.
    const int shownByPopup = LastPercent(popup.window()->windowTitle().toStdString()).value_or(0);
    const std::optional<int> shownByLine = LastPercent(out.str());
    ASSERT_TRUE(shownByLine.has_value()) << out.str();
    EXPECT_EQ(shownByPopup, *shownByLine);
  }
}

}  // namespace
