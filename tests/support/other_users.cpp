/*
 * Gives tests a second user identity, for file ownership through GiveTo or for running code
 * through RunAs. RunAs forks, changes identity in the child alone, and brings the body's string
 * back through a pipe, so the test process keeps its own rights.
 */
#include "support/other_users.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_support {
namespace {

// nobody's ids on Debian, for a system whose password database lacks the entry.
constexpr uid_t kNobody = 65534;
// A system account no test runs as and no file of the test machine's is expected to belong to.
constexpr uid_t kStranger = 65533;

}  // namespace

UserIds OrdinaryUser() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid()};
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr ? UserIds{nobody->pw_uid, nobody->pw_gid} : UserIds{kNobody, kNobody};
}

std::optional<UserIds> StrangerUser() {
  if (::geteuid() != 0) return std::nullopt;
  return UserIds{kStranger, kStranger};
}

void GiveTo(const std::string& path, UserIds user) {
  if (::lchown(path.c_str(), user.uid, user.gid) != 0) {
    throw std::runtime_error("cannot give " + path + " to another user");
  }
}

std::string RunAs(UserIds user, const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("no pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // Groups and gid must change before uid, because giving up root first would take away the
    // right to change them.
    if (user.uid != ::geteuid() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)) {
      ::_exit(2);
    }
    const std::string answer = body();
    size_t done = 0;
    // A pipe may accept only part of a long answer, so writing continues from done.
    while (done < answer.size()) {
      const ssize_t n = ::write(pipeFds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) ::_exit(3);
      done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  // Reads to end of file before waiting for the child; waiting first could block both once the
  // answer filled the pipe.
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) answer.append(buffer, size_t(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "crashed";
}

}  // namespace testing_support
