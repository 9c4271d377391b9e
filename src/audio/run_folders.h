#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace audio {

// A process's own sub-folder "run-XXXXXX" of a work folder, locked (its file ".lock") while the
// process lives, so that runs at the same time never share their temporary files. It is
// removed with everything in it when the object goes, in the process that took it only (a
// forked child that exits leaves it to its parent). A killed process leaves it to the next run.
class RunFolder {
 public:
  RunFolder(std::string base, std::string name, int lockFd);
  ~RunFolder();
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&&) = delete;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  std::string path() const { return m_base + "/" + m_name; }

 private:
  std::string m_base;
  std::string m_name;
  int m_lockFd = -1;
  pid_t m_owner;
};

// Takes a new run folder in base, a folder already checked to be the user's alone, after
// removing the run folders of processes that have ended (their lock is free). Both steps hold
// the lock of base's file ".run-folders.lock", so that no run removes, or takes the lock of, a
// folder another run is still setting up; nothing is ever removed through a link. Nothing, with
// the reason, when no folder could be taken.
std::optional<RunFolder> TakeRunFolder(const std::string& base, std::string& error);

}  // namespace audio
