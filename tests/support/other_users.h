#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace testing_support {

struct UserIds {
  uid_t uid;
  gid_t gid;
};

// An ordinary user for the tests that need one (root reads every file and owns /tmp): nobody
// when the suite runs as root, as CI does, else the user running it.
UserIds OrdinaryUser();
// A user who is neither the one running the tests nor root nor OrdinaryUser(): the "other user"
// of shared-folder tests. Only root can give files to another user; nothing otherwise.
std::optional<UserIds> StrangerUser();

// Gives a path (not following a link) to a user.
void GiveTo(const std::string& path, UserIds user);

// Runs body in a child process as user (when that is not the user already) and returns what
// body returned, or "crashed" when the child did not end normally. The child starts from a
// fork of the test: only what body does happens in it.
std::string RunAs(UserIds user, const std::function<std::string()>& body);

}  // namespace testing_support
