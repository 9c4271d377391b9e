#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

inline constexpr const char* kToolName = "halvon-siren";

// How much a command prints: -q, nothing, -v, -vv.
enum class Loudness { Quiet = -1, Normal = 0, Informative = 1, Detailed = 2 };

// "halvon-siren: " and, when sirens are written side by side, the siren's cable.
std::string MessagePrefix(const std::string& source);

// The error stream shared by everything that reports while sirens are written side by side.
// Each call writes its text whole, so lines from two sirens never interleave mid-line. On a
// terminal the progress lines stay together below everything else and are redrawn in place;
// a message is printed above them.
class MessageOutput {
 public:
  // `columns`: the terminal's width (0: unknown). A progress line longer than that would wrap,
  // and the redraw of the lines below it would then land one row off.
  MessageOutput(std::ostream& err, bool isTerminal, size_t columns = 0)
      : m_err(err), m_isTerminal(isTerminal), m_columns(columns) {}
  ~MessageOutput();
  MessageOutput(const MessageOutput&) = delete;
  MessageOutput& operator=(const MessageOutput&) = delete;

  bool isTerminal() const { return m_isTerminal; }
  // Whole lines, each ending in '\n'.
  void Write(const std::string& lines);

  // Terminal only. A progress line shows `text` (redrawn only when it changed) until it is
  // frozen: then it is printed for good above the lines still moving, and the id is free again.
  int OpenLine();
  void SetLine(int id, const std::string& text);
  void FreezeLine(int id);

 private:
  struct Line {
    int id;
    std::string text;
    bool shown;  // has a text to draw
  };
  // Both with the mutex held: the codes that take the cursor back to the start of the drawn
  // lines, and those that draw them again (the cursor ends after the last).
  std::string Rewind();
  std::string Draw();

  std::ostream& m_err;
  const bool m_isTerminal;
  const size_t m_columns;
  std::mutex m_mutex;
  std::vector<Line> m_lines;
  int m_nextId = 0;
  // How many lines are on screen; the cursor stays at the end of the last.
  size_t m_drawn = 0;
};

}  // namespace cli
