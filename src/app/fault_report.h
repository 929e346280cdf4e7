#pragma once

#include <functional>

namespace tomekit::app {

// Runs body with the fault report armed and returns its status. Once the terminal screen is up,
// a fault must still leave the terminal usable:
// - an exception that nothing catches (in body or in any other thread): finalise(), then
//   "fatal panic; <what>" on standard output (and with debug "stacktrace: ", a line break, the
//   stack trace from where it was thrown, a line break); the process ends with status 2. The
//   trace is taken by the terminate handler before the stack unwinds, which only holds while no
//   catch-all sits above the throw: body is run without one, and its callers must not add one;
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT (a stack overflow too): the terminal is restored from
//   the signal handler, the same report with the signal's description, exit status 2.
// The signals that end a process by default are the screen's (term/signals.h): the terminal is
// restored and the signal raised again, without a report.
// A crash is not a success, so the status is 2, not 0.
int RunWithFaultReport(bool debug, const std::function<void()>& finalise,
                       const std::function<int()>& body);

}  // namespace tomekit::app
