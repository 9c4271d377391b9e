/*
 * Keeps progress lines at the bottom of a terminal, redrawing them in place and printing other
 * text above them. Rewind moves the cursor to the first drawn line and sets m_drawn to 0; Draw
 * repaints and counts it up again, so Rewind must come first.
 */
#include "cli/message_output.h"

#include <algorithm>

namespace cli {

std::string MessagePrefix(const std::string& source) {
  return std::string(kToolName) + ": " + (source.empty() ? "" : source + ": ");
}

MessageOutput::~MessageOutput() {
  if (m_drawn > 0) m_err << '\n' << std::flush;
}

void MessageOutput::Write(const std::string& lines) {
  const std::lock_guard lock(m_mutex);
  if (m_drawn == 0) {
    m_err << lines << std::flush;
    return;
  }
  m_err << Rewind() << "\x1b[J" << lines;
  m_err << Draw() << std::flush;
}

int MessageOutput::OpenLine() {
  const std::lock_guard lock(m_mutex);
  m_lines.push_back({m_nextId, {}, false});
  return m_nextId++;
}

void MessageOutput::SetLine(int id, const std::string& text) {
  const std::lock_guard lock(m_mutex);
  const auto line =
      std::find_if(m_lines.begin(), m_lines.end(), [id](const Line& l) { return l.id == id; });
  // One column stays free so that a full line cannot wrap: at 80 columns, 79 bytes of the text are
  // kept.
  const std::string fitting = m_columns > 1 ? text.substr(0, m_columns - 1) : text;
  if (line == m_lines.end() || (line->shown && line->text == fitting)) return;
  line->text = fitting;
  line->shown = true;
  // As many lines as before or one more: each is overwritten, nothing needs clearing.
  m_err << Rewind() << Draw() << std::flush;
}

void MessageOutput::FreezeLine(int id) {
  const std::lock_guard lock(m_mutex);
  const auto line =
      std::find_if(m_lines.begin(), m_lines.end(), [id](const Line& l) { return l.id == id; });
  if (line == m_lines.end()) return;
  const bool shown = line->shown;
  const std::string text = line->text;
  // Taken before the erase below, which changes the size of m_lines.
  const bool onlyOne = m_drawn == 1 && m_lines.size() == 1;
  m_lines.erase(line);
  if (!shown) return;
  // The usual single line just keeps what it shows and gets its line break.
  if (onlyOne) {
    m_err << '\n' << std::flush;
    m_drawn = 0;
    return;
  }
  m_err << Rewind() << "\x1b[J" << text << "\n";
  m_err << Draw() << std::flush;
}

std::string MessageOutput::Rewind() {
  std::string codes = "\r";
  // The cursor rests on the last line, so three drawn lines need a move of two up.
  if (m_drawn > 1) codes += "\x1b[" + std::to_string(m_drawn - 1) + "A";
  m_drawn = 0;
  return codes;
}

std::string MessageOutput::Draw() {
  std::string codes;
  for (const Line& line : m_lines) {
    if (!line.shown) continue;
    codes += (m_drawn == 0 ? "" : "\n") + line.text + "\x1b[K";
    ++m_drawn;
  }
  return codes;
}

}  // namespace cli
