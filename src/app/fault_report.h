#pragma once

#include <functional>

namespace tomekit::app {

// Runs body with the fault report armed and returns its status. Once the terminal screen is up,
// a fault must still leave the terminal usable:
// - an exception escaping body: finalise(), then "fatal panic; <what>" on standard output (and
//   with debug "stacktrace: ", a line break, the stack trace, a line break); returns 2;
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT (a stack overflow too): the terminal is restored from
//   the signal handler, the same report with the signal's description, exit status 2;
// - SIGTERM, SIGHUP, SIGINT: the terminal is restored and the process ends with 128 + the signal's
//   number, without a report.
// A crash is not a success, so the status is 2, not 0.
int RunWithFaultReport(bool debug, const std::function<void()>& finalise,
                       const std::function<int()>& body);

}  // namespace tomekit::app
