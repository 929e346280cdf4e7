/*
 * Builds the whole line in memory, stamp first, and passes it to standard error in one write; the
 * fatal variant logs the same way, then ends the process.
 */
#include "app/logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tomekit::app {

void LogLine(std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // The count leaves out the terminating null: "2026/12/21 09:05:07 " gives 20.
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void LogFatal(std::string_view message) {
  LogLine(message);
  // Destructors of locals still on the stack do not run here.
  std::exit(1);
}

}  // namespace tomekit::app
