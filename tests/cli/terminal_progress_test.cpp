/*
 * Drives progress windows that print into string streams and compares the exact text, in the
 * terminal, log and silent styles. A window writes through a MessageOutput, which therefore has to
 * outlive it. The later tests raise real signals in the test process: a CancelSignals guard
 * records the signal, and a window takes it up when it is created or at its next PumpMessages. The
 * recorded signal is shared by all windows, so the order of guard, raise and pump matters in each
 * test.
 */
#include "cli/terminal_progress.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>

#include "cli/cancel_signals.h"

namespace {

using cli::TerminalProgress;

// What a terminal shows at the end: the text after the last carriage return, without the
// clear-to-end-of-line sequence.
std::string ShownLine(const std::string& output) {
  // Without a carriage return rfind gives npos, and npos + 1 wraps to 0, so the whole output is
  // taken.
  std::string line = output.substr(output.rfind('\r') + 1);
  // Cutting at the sequence also drops the newline that follows it once the window is hidden.
  const auto clear = line.rfind("\x1b[K");
  return clear == std::string::npos ? line : line.substr(0, clear);
}

struct PercentCase {
  const char* name;
  int lower, upper, position;
  // The expected end of the line. The bracket and the padding are part of it, so the width of the
  // figure is checked as well.
  const char* percent;
};

// Found by GoogleTest when it prints a parameter; without it a failing case would be shown as raw
// bytes.
void PrintTo(const PercentCase& c, std::ostream* out) { *out << c.name; }

class TerminalProgressPercent : public testing::TestWithParam<PercentCase> {};

TEST_P(TerminalProgressPercent, ShowsRoundedPercentage) {
  const PercentCase& c = GetParam();
  std::ostringstream out;
  cli::MessageOutput output(out, true);
  TerminalProgress window(output, cli::ProgressStyle::Terminal, "Complete...");
  window.SetStatusText("Reading...");
  window.SetRange(c.lower, c.upper, 1);
  window.SetPos(c.position);
  const std::string shown = ShownLine(out.str());
  EXPECT_TRUE(shown.ends_with(c.percent)) << shown;
}

// Halves round up: 1 of 200 is 0.5 % and shows 1 %, while 1 of 300 is 0.33 % and shows 0 %. A
// range that is empty or reversed shows 0 %, so its width must not be used as a divisor.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalProgressPercent,
    testing::Values(PercentCase{"Start", 0, 100, 0, "]   0%"},
                    PercentCase{"Half", 0, 100, 50, "]  50%"},
                    PercentCase{"Full", 0, 3, 3, "] 100%"},
                    PercentCase{"ThirdRoundsDown", 0, 3, 1, "]  33%"},
                    PercentCase{"TwoThirdsRoundUp", 0, 3, 2, "]  67%"},
                    PercentCase{"ExactHalfPercentRoundsUp", 0, 200, 1, "]   1%"},
                    PercentCase{"BelowHalfPercentRoundsDown", 0, 300, 1, "]   0%"},
                    PercentCase{"RangeNotFromZero", 100, 200, 150, "]  50%"},
                    PercentCase{"LowEqualsHigh", 5, 5, 5, "]   0%"},
                    PercentCase{"LowAboveHigh", 10, 0, 5, "]   0%"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TerminalProgress, TerminalRedrawsInPlaceOnlyWhenTheLineChanges) {
  std::ostringstream out;
  cli::MessageOutput output(out, true);
  TerminalProgress window(output, cli::ProgressStyle::Terminal, "Complete...");
  window.SetStatusText("Programming...");
  window.SetRange(0, 100, 1);
  // SetPos returns the position before the call. The second call returns 50 and leaves the line as
  // it is, so nothing is printed for it.
  EXPECT_EQ(window.SetPos(50), 0);
  EXPECT_EQ(window.SetPos(50), 50);
  EXPECT_EQ(out.str(),
            "\rProgramming...  [--------------------]   0%\x1b[K"
            "\rProgramming...  [##########----------]  50%\x1b[K");

  out.str("");
  window.SetRange(0, 8448, 1);
  window.SetPos(0);
  for (int i = 0; i < 8448; ++i) window.StepIt();
  const std::string redraws = out.str();
  // 0 to 100 % makes 101 different lines, so 8448 steps may redraw at most that often. SetRange
  // prints nothing itself, and the bar must not change between two percentages.
  EXPECT_LE(std::count(redraws.begin(), redraws.end(), '\r'), 101);
  EXPECT_EQ(ShownLine(redraws), "Programming...  [####################] 100%");
}

// A log gets a line when a stage starts and one when it ends, never a figure ahead of the work:
// a status text set while the bar still shows the last stage's 100 % prints no percentage.
TEST(TerminalProgress, LogGetsEachStageOnceWithItsStartAndEnd) {
  std::ostringstream out;
  {
    // The inner scope destroys the window before the text is read: its destructor prints the end
    // of the last stage.
    cli::MessageOutput output(out, false);
    TerminalProgress window(output, cli::ProgressStyle::Log, "Complete...");
    window.SetRange(0, 11, 1);
    window.SetStatusText("Erasing...");
    for (int i = 0; i < 11; ++i) window.StepIt();
    window.SetRange(0, 11 * 256, 1);
    window.SetStatusText("Programming...");
    window.SetPos(0);
    // 2000 of 2816 steps, so this stage does not reach 100 %. The next status text is what ends
    // it.
    for (int i = 0; i < 2000; ++i) window.StepIt();
    window.SetStatusText("Verifying...");
    window.SetPos(3);
  }
  const std::regex expected(
      "halvon-siren: Erasing\\.\\.\\.\n"
      "halvon-siren: Erasing\\.\\.\\. ended after [0-9]+\\.[0-9] s\n"
      "halvon-siren: Programming\\.\\.\\.\n"
      "halvon-siren: Programming\\.\\.\\. ended after [0-9]+\\.[0-9] s\n"
      "halvon-siren: Verifying\\.\\.\\.\n"
      "halvon-siren: Verifying\\.\\.\\. ended after [0-9]+\\.[0-9] s\n");
  // regex_match covers the whole output, so one additional line, such as a percentage, fails the
  // test.
  EXPECT_TRUE(std::regex_match(out.str(), expected)) << out.str();
}

TEST(TerminalProgress, SetRangeKeepsThePosition) {
  std::ostringstream out;
  cli::MessageOutput output(out, true);
  TerminalProgress window(output, cli::ProgressStyle::Terminal, "Complete...");
  window.SetRange(0, 10, 1);
  window.SetPos(5);
  window.SetRange(0, 100, 1);
  // SetRange does not redraw, so the line still shows 5 of 10. The next step counts on from 5 in
  // the new range: 6 of 100 is 6 %, and 6 % of 20 cells is 1.2, drawn as one.
  EXPECT_EQ(ShownLine(out.str()), "Complete...  [##########----------]  50%");
  EXPECT_EQ(window.StepIt(), 5);
  EXPECT_EQ(ShownLine(out.str()), "Complete...  [#-------------------]   6%");
}

TEST(TerminalProgress, HideEndsTheLineAndSetPosShowsAgain) {
  std::ostringstream out;
  cli::MessageOutput output(out, true);
  TerminalProgress window(output, cli::ProgressStyle::Terminal, "Complete...");
  window.SetStatusText("Verifying...");
  window.Hide();
  // Hiding a hidden window must not print a second newline.
  window.Hide();
  EXPECT_EQ(out.str(), "\rVerifying...  [--------------------]   0%\x1b[K\n");

  out.str("");
  window.SetStatusText("Reading...");
  EXPECT_EQ(out.str(), "") << "a hidden window prints nothing";
  // The position is already 0, but on a hidden window SetPos draws all the same, with the text
  // that was set meanwhile.
  window.SetPos(0);
  EXPECT_EQ(out.str(), "\rReading...  [--------------------]   0%\x1b[K");
}

TEST(TerminalProgress, DestructorEndsTheLine) {
  std::ostringstream out;
  {
    cli::MessageOutput output(out, true);
    cli::TerminalProgressFactory factory(output, cli::ProgressStyle::Terminal);
    auto window = factory.Create("Complete...", false);
    window->SetPos(42);
  }
  // 42 % of 20 cells is 8.4, drawn as 8. With no status text set, the window shows the text it was
  // created with.
  EXPECT_EQ(out.str(), "\rComplete...  [########------------]  42%\x1b[K\n");
}

// Every test here first installs handlers of its own, so that a signal the command's guard
// failed to catch is counted instead of ending the test program; the guard is what a flash
// command installs for its whole run.
class TerminalProgressInterrupt : public testing::Test {
 protected:
  // Static because a signal handler has no object to work on, and volatile sig_atomic_t because
  // that is a type a handler may write.
  static inline volatile std::sig_atomic_t s_caught = 0;
  static void Catch(int) { s_caught = s_caught + 1; }

  void SetUp() override {
    s_caught = 0;
    struct sigaction action = {};
    action.sa_handler = Catch;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_savedInt);
    sigaction(SIGTERM, &action, &m_savedTerm);
  }
  // Puts back what SetUp found, whatever a test did to the handlers in between.
  void TearDown() override {
    sigaction(SIGINT, &m_savedInt, nullptr);
    sigaction(SIGTERM, &m_savedTerm, nullptr);
  }

  std::ostringstream out;

 private:
  struct sigaction m_savedInt, m_savedTerm;
};

TEST_F(TerminalProgressInterrupt, CtrlCOrSigtermCancelsAtTheNextPump) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    cli::CancelSignals signals;
    cli::MessageOutput output(out, true);
    TerminalProgress window(output, cli::ProgressStyle::Terminal, "Complete...");
    window.SetStatusText("Erasing...");
    // raise returns only after the handler has run, so no waiting is needed.
    std::raise(signal);
    EXPECT_EQ(s_caught, 0) << "the guard's handler takes the signal";
    // The handler only records the signal; the window changes in PumpMessages, outside the
    // handler.
    EXPECT_FALSE(window.IsCancelled());
    window.PumpMessages(false);
    EXPECT_TRUE(window.IsCancelled());
    EXPECT_EQ(cli::CancelSignals::Received(), signal);
    EXPECT_TRUE(out.str().ends_with("\n")) << "cancelling hides the window";
  }
}

TEST_F(TerminalProgressInterrupt, CancelInModalWindowLeavesItInert) {
  cli::CancelSignals signals;
  cli::MessageOutput output(out, true);
  TerminalProgress window(output, cli::ProgressStyle::Terminal, "Complete...");
  window.MakeModal("Progress", false);
  window.SetPos(30);
  std::raise(SIGINT);
  window.PumpMessages(true);
  // Drops what was printed up to and including the cancelling, so that the check below sees only
  // the later calls.
  out.str("");
  // Both calls return 30: a cancelled window neither moves nor prints.
  EXPECT_EQ(window.SetPos(60), 30);
  EXPECT_EQ(window.StepIt(), 30);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(window.IsCancelled());
}

// Ctrl-C while the command prepared its work: the window the flow then makes is cancelled at
// once, so the flow stops before it touches the siren. The next command starts afresh.
TEST_F(TerminalProgressInterrupt, CtrlCBeforeTheWindowCancelsItAtOnce) {
  {
    cli::CancelSignals signals;
    std::raise(SIGINT);
    cli::MessageOutput output(out, false);
    TerminalProgress window(output, cli::ProgressStyle::Log, "Complete...");
    EXPECT_TRUE(window.IsCancelled());
    window.SetStatusText("Erasing...");
    window.StepIt();
    EXPECT_EQ(out.str(), "") << "a cancelled window shows nothing";
  }
  // A new guard forgets the signal of the one before; otherwise this window would be cancelled as
  // soon as it was made.
  cli::CancelSignals next;
  cli::MessageOutput output(out, false);
  TerminalProgress window(output, cli::ProgressStyle::Log, "Complete...");
  window.PumpMessages(true);
  EXPECT_FALSE(window.IsCancelled());
}

// A stage cut short by Ctrl-C says how far it got; the silent style (-q) prints nothing at all.
TEST_F(TerminalProgressInterrupt, CancelledStageSaysHowFarAndQuietSaysNothing) {
  std::ostringstream quiet;
  cli::MessageOutput logOutput(out, false), quietOutput(quiet, false);
  TerminalProgress logged(logOutput, cli::ProgressStyle::Log, "Complete...");
  TerminalProgress silent(quietOutput, cli::ProgressStyle::Silent, "Complete...");
  for (TerminalProgress* window : {&logged, &silent}) {
    window->SetRange(0, 10, 1);
    window->SetStatusText("Reading...");
    window->SetPos(4);
  }
  // Installed after the windows were made: they look for a signal at each pump, not only when
  // created.
  cli::CancelSignals signals;
  std::raise(SIGTERM);
  logged.PumpMessages(true);
  // The first window's pump must not use up the signal, since every window has to learn of it. 4
  // of 10 gives the 40 % in the log.
  silent.PumpMessages(true);
  EXPECT_TRUE(silent.IsCancelled());
  EXPECT_EQ(quiet.str(), "");
  EXPECT_NE(out.str().find("Reading... ended after"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(", cancelled at 40%\n"), std::string::npos) << out.str();
}

TEST_F(TerminalProgressInterrupt, PreviousHandlersAreBackWhenTheGuardGoes) {
  {
    cli::CancelSignals signals;
    std::raise(SIGTERM);
    EXPECT_EQ(s_caught, 0);
  }
  std::raise(SIGINT);
  std::raise(SIGTERM);
  // One for each signal raised after the guard went; the one raised under the guard is not
  // counted.
  EXPECT_EQ(s_caught, 2);
}

// A shell starts background jobs with SIGINT ignored; Ctrl-C at its terminal is not theirs.
TEST_F(TerminalProgressInterrupt, AnIgnoredCtrlCStaysIgnored) {
  // Set before the guard is made, as the guard has to find the signal ignored and leave it so.
  std::signal(SIGINT, SIG_IGN);
  {
    cli::CancelSignals signals;
    cli::MessageOutput output(out, false);
    TerminalProgress window(output, cli::ProgressStyle::Log, "Complete...");
    std::raise(SIGINT);
    window.PumpMessages(true);
    EXPECT_FALSE(window.IsCancelled());
    EXPECT_EQ(cli::CancelSignals::Received(), 0);
  }
  struct sigaction after = {};
  // With a null new action, sigaction only reports the current one.
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

}  // namespace
