#pragma once

#include <mutex>
#include <string>

namespace cli {

// The --log file of a run: opened before any siren is touched, so that a log that cannot take
// the record stops the run while every siren is still as it was, and kept open for the run.
// Each siren's line goes in whole or not at all, from whichever thread ran that siren.
class RecordLog {
 public:
  RecordLog() = default;
  ~RecordLog();
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;

  // Opens (or makes) the file for appending, by the rules of every output: another user's
  // entry in a shared folder is refused, a link planted after the check is not followed, and
  // only a regular file is taken. False, with the reason naming the file, otherwise.
  bool Open(const std::string& path, std::string& reason);
  bool isOpen() const { return m_fd >= 0; }

  // Appends one line (with its line break) in a single write. A write that does not take the
  // whole line (a full disk) is taken back: the file is cut to its length before it, so the
  // next run's lines follow whole ones. False, with the reason, when the line is not in the
  // file or not on the disk.
  bool Append(const std::string& line, std::string& reason);

 private:
  std::mutex m_mutex;
  int m_fd = -1;
  std::string m_path;
};

}  // namespace cli
