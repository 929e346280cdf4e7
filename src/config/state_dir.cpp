/*
 * Works out where the user's state files go and, on request, creates that directory.
 * MakeStateDirectory takes its path from StateDirectory, then walks it component by component, so
 * a missing parent is made before its child. Errors come back in the Result.
 */
#include "config/state_dir.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "error/system.h"

namespace tomekit::config {

Result<std::string> StateDirectory(const Lookup& environment) {
  if (const auto state = environment("XDG_STATE_HOME"); state && state->starts_with('/')) {
    return (std::filesystem::path(*state) / "tomekit").string();
  }
  const std::string home = HomeDirectory(environment);
  if (home.empty())
    return Fail("no directory for tomekit's files: neither XDG_STATE_HOME nor HOME");
  return (std::filesystem::path(home) / ".local" / "state" / "tomekit").string();
}

Result<std::string> MakeStateDirectory(const Lookup& environment) {
  auto dir = StateDirectory(environment);
  if (!dir) return dir;
  // Each missing directory on the way, from the top down.
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(*dir)) {
    made /= part;
    // The umask can take bits from mkdir's mode, so the chmod sets 0700 again. It runs only after
    // a successful mkdir; a directory that gave EEXIST keeps its mode.
    if (::mkdir(made.c_str(), 0700) == 0) {
      if (::chmod(made.c_str(), 0700) != 0) {
        return Fail(fmt::format("{}: {}", made.string(), SystemReason(errno)));
      }
    } else if (errno != EEXIST) {
      return Fail(fmt::format("making {}: {}", made.string(), SystemReason(errno)));
    }
  }
  std::error_code error;
  // A regular file also gives EEXIST, so the last component is checked here.
  if (!std::filesystem::is_directory(*dir, error)) {
    return Fail(fmt::format("{}: not a directory", *dir));
  }
  return dir;
}

}  // namespace tomekit::config
