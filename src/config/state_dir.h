#pragma once

#include <string>

#include "config/config.h"
#include "error/error.h"

namespace tomekit::config {

// The directory of the files the program writes for the user (the import's list of refused
// rows): $XDG_STATE_HOME/tomekit, or ~/.local/state/tomekit when XDG_STATE_HOME is unset, empty
// or not an absolute path (which the XDG base directory rules say to pass by).
[[nodiscard]] Result<std::string> StateDirectory(const Lookup& environment);

// The same, made when it is not there (with its missing parents), for the user alone: mode 0700,
// whatever the umask. One that is there already is taken as it is.
[[nodiscard]] Result<std::string> MakeStateDirectory(const Lookup& environment);

}  // namespace tomekit::config
