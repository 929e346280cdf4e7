// tomekit: a terminal program for a book collection kept in MySQL.

#include <fmt/format.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <memory>
#include <string_view>
#include <vector>

#include "app/fault_report.h"
#include "app/logger.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "cli/cli.h"
#include "config/config.h"
#include "config/connection.h"
#include "config/option_files.h"
#include "database/mysql.h"
#include "error/system.h"
#include "term/ncurses_screen.h"

namespace {

using namespace tomekit;

// Lowers the core file limit to nothing and makes the process not dumpable, before anything of
// the settings is read: its memory holds the password, which a core file would keep and another
// process of the same user could read (ptrace, /proc/<pid>/mem).
Status KeepMemoryPrivate() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0) {
    return Fail(fmt::format("setrlimit RLIMIT_CORE: {}", SystemReason(errno)));
  }
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return Fail(fmt::format("prctl PR_SET_DUMPABLE: {}", SystemReason(errno)));
  }
  return {};
}

int Run() {
  // The database settings that the environment lacks come from the MariaDB option files.
  const auto settings =
      config::EnvironmentAndOptionFiles(config::FromEnvironment, config::DiskOptionFiles());
  if (!settings) app::LogFatal(settings.error().Message());
  auto cfg = config::Load(*settings);
  if (!cfg) app::LogFatal(cfg.error().Message());

  app::State state;

  if (config::MissingDatabaseSettings(*cfg)) {
    app::LogLine(config::MissingSettingsReport(*cfg));
    app::LogFatal(config::MissingVariablesReport(*cfg));
  }

  const auto connection = config::LoadConnectionSettings(*settings);
  if (!connection) app::LogFatal(connection.error().Message());
  auto store = database::NewMySQLConnection(cfg->DBUser, cfg->DBPass, cfg->DBHost, cfg->DBPort,
                                            cfg->DBName, cli::ConnectOptionsOf(*connection));
  if (!store) app::LogFatal(store.error().Message());
  // From here on every end returns from Run, so that the store's destructor closes the
  // connection (COM_QUIT) instead of leaving the server to count it aborted.
  database::MySQL& db = **store;
  const auto fail = [](const Error& e) {
    app::LogLine(e.Message());
    return 1;
  };
  if (auto c = db.Connect(); !c) return fail(c.error());
  if (auto s = db.PrepareDatabase(); !s) return fail(s.error());
  if (auto run = db.RunMigrations(); !run.status) return fail(run.status.error());
  auto screen = term::NcursesScreen::New();
  if (!screen) return fail(screen.error());
  if (auto s = (*screen)->Init(); !s) return fail(s.error());

  term::NcursesScreen& tty = **screen;
  // An end signal is raised again from the loop's flow, between two statements: an import's
  // store thread is stopped and waited for, then the connection is quit.
  app::App* running = nullptr;
  tty.OnEndSignal([&db, &running] {
    if (running != nullptr) running->StopStoring();
    db.Disconnect();
  });
  term::QueuedScreen<app::Event> queued(tty);
  return app::RunWithFaultReport(
      cfg->Debug, [&tty] { tty.Fini(); },
      [&] {
        // The books load with the screen on: the frame shows at once, whatever their number.
        const auto end =
            app::RunMainLoop(queued, state, db, [&running](app::App* a) { running = a; });
        tty.Fini();
        if (!end) {
          app::LogLine(end.error().Message());
          return 1;
        }
        if (*end == app::LoopEnd::TerminalGone) {
          app::LogLine("the terminal went away");
          return 1;
        }
        fmt::print("Thank you for playing Wing Commander!\n\n");
        std::fflush(stdout);
        return 0;
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (auto kept = KeepMemoryPrivate(); !kept) app::LogFatal(kept.error().Message());
  std::setlocale(LC_ALL, "");
  // A closed pipe on standard output or error must fail the write, not kill the program with the
  // terminal still in full-screen mode (or a command in the middle of its output). The MySQL
  // client library ignores SIGPIPE as well when it starts, but that is its own choice and not one
  // to rely on.
  std::signal(SIGPIPE, SIG_IGN);
  // Any argument names a command, which runs without the screen.
  if (argc > 1) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return cli::Main(args);
  }
  return Run();
}
