#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/other_users.h"

namespace testing_support {

// The tool as another user can start it. The build folder may lie where only its owner can go
// (a clone in a private folder), so the program is copied into a folder open to all under the
// temporary folder, once, and removed with the test process; its libraries are the system's.
inline const std::string& ToolForOtherUsers() {
  struct Copy {
    std::string folder;
    std::string program;
    ~Copy() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
  };
  static const Copy copy = [] {
    Copy made;
    std::string folder = (std::filesystem::temp_directory_path() / "halvon-tool-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return made;
    made.folder = folder;
    ::chmod(folder.c_str(), 0755);
    made.program = folder + "/halvon-siren";
    std::error_code error;
    std::filesystem::copy_file(HALVON_SIREN_PROGRAM, made.program, error);
    ::chmod(made.program.c_str(), 0755);
    return made;
  }();
  return copy.program;
}

// How the tool is started, beyond its arguments and environment.
struct Launch {
  // SIGINT ignored, as a shell starts a background job.
  bool ignoreInterrupt = false;
  // Writes fail beyond this size (bytes), as on a full disk.
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // Run as this user (the tests run as root in CI; see OrdinaryUser).
  std::optional<UserIds> asUser;
  // Standard input is a pipe the test writes (WriteInput) and closes (CloseInput), instead of
  // /dev/null.
  bool pipedInput = false;
};

// The built halvon-siren running as a process of its own, for what only a process shows:
// signals, and the status a shell sees. Its standard error is read through a pipe.
class ToolProcess {
 public:
  // environment: "NAME=value" entries added to the test's own.
  ToolProcess(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, const Launch& launch = {}) {
    int pipeFds[2];
    int inputFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    if (launch.pipedInput && ::pipe2(inputFds, O_CLOEXEC) != 0) return;
    const bool otherUser = launch.asUser && launch.asUser->uid != ::geteuid();
    std::vector<std::string> args{otherUser ? ToolForOtherUsers() : HALVON_SIREN_PROGRAM};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : args) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      ::dup2(pipeFds[1], 2);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(launch.pipedInput ? inputFds[0] : null, 0);
      ::signal(SIGINT, launch.ignoreInterrupt ? SIG_IGN : SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::signal(SIGHUP, SIG_DFL);
      ::signal(SIGPIPE, SIG_DFL);
      if (launch.fileSizeLimit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (otherUser && (::setgroups(0, nullptr) != 0 || ::setgid(launch.asUser->gid) != 0 ||
                        ::setuid(launch.asUser->uid) != 0)) {
        ::_exit(126);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_err = pipeFds[0];
    if (launch.pipedInput) {
      ::close(inputFds[0]);
      m_in = inputFds[1];
      // A tool that ended early must not end the test with it when the test writes on.
      ::signal(SIGPIPE, SIG_IGN);
    }
  }
  ~ToolProcess() {
    if (m_pid > 0 && !m_waited) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_err >= 0) ::close(m_err);
    CloseInput();
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool started() const { return m_pid > 0; }

  // Reads its standard error until text has appeared (true) or it ended or a minute passed.
  bool WaitForText(const std::string& text) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (m_output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > giveUp || !ReadSome(1000)) return false;
    }
    return true;
  }

  void Signal(int signal) const { ::kill(m_pid, signal); }

  // Standard input, when piped: bytes for it, and its end.
  bool WriteInput(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(m_in, bytes.data() + done, bytes.size() - done);
      if (n <= 0 && errno != EINTR) return false;
      if (n > 0) done += size_t(n);
    }
    return true;
  }
  void CloseInput() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }

  // Waits at most a minute for the end: a program that hangs on its input is killed, and the
  // answer is then nothing.
  std::optional<int> WaitWithin(std::chrono::seconds deadline = std::chrono::minutes(1)) {
    const auto giveUp = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < giveUp) {
      int status = 0;
      const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
      if (ended == m_pid) {
        m_waited = true;
        while (ReadSome(-1)) {  // the rest, up to the end it closed
        }
        return status;
      }
      ReadSome(50);
    }
    return std::nullopt;
  }

  // Waits for the end; the raw wait status.
  int Wait() {
    while (ReadSome(-1)) {
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_waited = true;
    return status;
  }

  const std::string& output() const { return m_output; }

 private:
  // One read of standard error; false at its end.
  bool ReadSome(int timeoutMilliseconds) {
    pollfd ready{m_err, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMilliseconds) <= 0) return timeoutMilliseconds >= 0;
    char buffer[4096];
    const ssize_t n = ::read(m_err, buffer, sizeof buffer);
    if (n <= 0) return false;
    m_output.append(buffer, size_t(n));
    return true;
  }

  pid_t m_pid = -1;
  int m_err = -1;
  int m_in = -1;
  bool m_waited = false;
  std::string m_output;
};

}  // namespace testing_support
