#include "app/fault_report.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "term/ncurses_screen.h"

namespace tomekit::app {

namespace {

constexpr int kFaultStatus = 2;
constexpr int kMaxFrames = 128;

struct FatalSignal {
  int number;
  std::string_view report;  // written whole from the handler: no formatting there
};

constexpr std::array kFatalSignals{
    FatalSignal{SIGSEGV, "fatal panic; signal SIGSEGV: segmentation violation\n"},
    FatalSignal{SIGBUS, "fatal panic; signal SIGBUS: bus error\n"},
    FatalSignal{SIGFPE, "fatal panic; signal SIGFPE: floating-point exception\n"},
    FatalSignal{SIGILL, "fatal panic; signal SIGILL: illegal instruction\n"},
    FatalSignal{SIGABRT, "fatal panic; signal SIGABRT: abort\n"},
};
volatile sig_atomic_t debugTrace = 0;

// The handler runs here, so that a stack overflow can still be reported.
alignas(16) std::array<char, 1 << 16> altStack;

void writeAll(std::string_view s) noexcept {
  while (!s.empty()) {
    const ssize_t n = write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

void onFatalSignal(int sig) {
  term::NcursesScreen::RestoreFromSignal();
  for (const FatalSignal& f : kFatalSignals) {
    if (f.number == sig) writeAll(f.report);
  }
  if (debugTrace != 0) {
    writeAll("stacktrace: \n");
    std::array<void*, kMaxFrames> frames{};
    const int n = backtrace(frames.data(), kMaxFrames);
    backtrace_symbols_fd(frames.data(), n, STDOUT_FILENO);
    writeAll("\n");
  }
  _exit(kFaultStatus);
}

// Frames as "binary(function+offset) [address]", the function demangled where it can be.
std::string stackTrace() {
  std::array<void*, kMaxFrames> frames{};
  const int n = backtrace(frames.data(), kMaxFrames);
  const std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.data(), n),
                                                             &std::free);
  std::string out;
  if (!symbols) return out;
  for (int i = 0; i < n; ++i) {
    std::string line = symbols.get()[i];
    const auto open = line.find('(');
    const auto plus = line.find('+', open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      const std::string mangled = line.substr(open + 1, plus - open - 1);
      int status = 0;
      const std::unique_ptr<char, decltype(&std::free)> name(
          abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
      if (status == 0 && name) line.replace(open + 1, mangled.size(), name.get());
    }
    out += line;
    out += '\n';
  }
  return out;
}

std::string describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? std::string("exception of type ") + type->name() : "unknown exception";
  }
}

// What the terminate handler needs: set for the time of the body.
struct ExceptionReport {
  bool debug = false;
  const std::function<void()>* finalise = nullptr;
  std::terminate_handler previous = nullptr;
};
ExceptionReport gException;

// An exception that nothing catches makes the runtime call std::terminate from the throw itself,
// before any frame is unwound (this ABI unwinds only once a handler has been found), so the trace
// taken here still shows the function that threw.
[[noreturn]] void onTerminate() {
  const std::exception_ptr e = std::current_exception();
  if (!e || gException.finalise == nullptr) {
    // std::terminate for another reason: the runtime's own message, then the abort report.
    std::set_terminate(gException.previous);
    if (gException.previous != nullptr) gException.previous();
    std::abort();
  }
  const std::string trace = gException.debug ? stackTrace() : std::string();
  (*gException.finalise)();
  std::fputs(("fatal panic; " + describe(e) + "\n").c_str(), stdout);
  if (gException.debug) std::fputs(("stacktrace: \n" + trace + "\n").c_str(), stdout);
  std::fflush(stdout);
  _exit(kFaultStatus);
}

// Installs the handlers for the time of the body and puts the earlier ones back afterwards.
class ArmedHandlers {
 public:
  ArmedHandlers(bool debug, const std::function<void()>& finalise) {
    gException = {debug, &finalise, std::set_terminate(&onTerminate)};
    debugTrace = debug ? 1 : 0;
    // backtrace() loads its unwinder on first use, which must not happen inside a handler.
    std::array<void*, 1> warm{};
    backtrace(warm.data(), 1);

    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    ss.ss_flags = 0;
    altInstalled_ = sigaltstack(&ss, &oldStack_) == 0;

    std::size_t i = 0;
    for (const FatalSignal& f : kFatalSignals) install(i++, f.number, &onFatalSignal);
  }
  ArmedHandlers(const ArmedHandlers&) = delete;
  ArmedHandlers& operator=(const ArmedHandlers&) = delete;

  ~ArmedHandlers() {
    for (const Saved& s : saved_) {
      if (s.installed) sigaction(s.sig, &s.old, nullptr);
    }
    if (altInstalled_) sigaltstack(&oldStack_, nullptr);
    std::set_terminate(gException.previous);
    gException = {};
  }

 private:
  void install(std::size_t i, int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    saved_[i].sig = sig;
    saved_[i].installed = sigaction(sig, &sa, &saved_[i].old) == 0;
  }

  struct Saved {
    int sig = 0;
    struct sigaction old {};
    bool installed = false;
  };
  std::array<Saved, kFatalSignals.size()> saved_{};
  stack_t oldStack_{};
  bool altInstalled_ = false;
};

}  // namespace

int RunWithFaultReport(bool debug, const std::function<void()>& finalise,
                       const std::function<int()>& body) {
  const ArmedHandlers armed(debug, finalise);
  // No catch here: a handler anywhere above the throw would unwind the stack before the report.
  return body();
}

}  // namespace tomekit::app
