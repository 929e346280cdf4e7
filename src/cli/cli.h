#pragma once

// tomekit's commands for scripts: export, list and import without the screen. They never open
// the terminal; standard output carries their results, standard error their messages.

#include <span>
#include <string_view>

#include "config/connection.h"
#include "database/connect_options.h"

namespace tomekit::cli {

// Runs the command the arguments (after the program's name, at least one) name; the exit status:
// 0 done, 1 failed (the settings, the database, a file, rows refused), 2 a wrong command line.
[[nodiscard]] int Main(std::span<const std::string_view> args);

// The connection settings as the store takes them; the full-screen program's too.
[[nodiscard]] database::ConnectOptions ConnectOptionsOf(const config::ConnectionSettings& s);

}  // namespace tomekit::cli
