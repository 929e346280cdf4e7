#pragma once

#include <string_view>

namespace tomekit::app {

// Writes "YYYY/MM/DD HH:MM:SS message" in local time to standard error, adding a line break when
// the message has none.
void LogLine(std::string_view message);

// LogLine, then exit with status 1.
[[noreturn]] void LogFatal(std::string_view message);

}  // namespace tomekit::app
