// tomekit: a terminal program for a book collection kept in MySQL.

#include <fmt/format.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <memory>

#include "app/fault_report.h"
#include "app/logger.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "config/config.h"
#include "config/connection.h"
#include "database/mysql.h"
#include "term/ncurses_screen.h"

namespace {

using namespace tomekit;

database::ConnectOptions ConnectOptionsOf(const config::ConnectionSettings& s) {
  using Tls = config::ConnectionSettings::Tls;
  database::ConnectOptions o;
  o.tlsCA = s.tlsCA;
  o.timeout = std::chrono::seconds(s.timeoutSeconds);
  switch (s.tls) {
    case Tls::Default:
      break;
    case Tls::Off:
      o.tls = database::Tls::Off;
      break;
    case Tls::Prefer:
      o.tls = database::Tls::Prefer;
      break;
    case Tls::Require:
      o.tls = database::Tls::Require;
      break;
    case Tls::Verify:
      o.tls = database::Tls::Verify;
      break;
  }
  return o;
}

int Run() {
  auto cfg = config::Load();
  if (!cfg) app::LogFatal(cfg.error().Message());

  app::State state;

  if (config::MissingDatabaseSettings(*cfg)) {
    app::LogLine(config::MissingSettingsReport(*cfg));
    app::LogFatal(config::MissingVariablesReport(*cfg));
  }

  const auto connection = config::LoadConnectionSettings();
  if (!connection) app::LogFatal(connection.error().Message());
  auto store = database::NewMySQLConnection(cfg->DBUser, cfg->DBPass, cfg->DBHost, cfg->DBPort,
                                            cfg->DBName, ConnectOptionsOf(*connection));
  if (!store) app::LogFatal(store.error().Message());
  if (auto c = (*store)->Connect(); !c) app::LogFatal(c.error().Message());
  if (auto s = (*store)->PrepareDatabase(); !s) app::LogFatal(s.error().Message());
  if (auto run = (*store)->RunMigrations(); !run.status)
    app::LogFatal(run.status.error().Message());
  auto books = (*store)->GetAllBooks();
  if (!books) app::LogFatal(books.error().Message());
  app::SetCollection(state, std::make_shared<collection::Collection>(std::move(*books)));

  auto screen = term::NcursesScreen::New();
  if (!screen) app::LogFatal(screen.error().Message());
  if (auto s = (*screen)->Init(); !s) app::LogFatal(s.error().Message());

  term::NcursesScreen& tty = **screen;
  term::QueuedScreen<app::Event> queued(tty);
  return app::RunWithFaultReport(
      cfg->Debug, [&tty] { tty.Fini(); },
      [&] {
        const app::LoopEnd end = app::RunMainLoop(queued, state, **store);
        tty.Fini();
        if (end == app::LoopEnd::TerminalGone) {
          app::LogLine("the terminal went away");
          return 1;
        }
        fmt::print("Thank you for playing Wing Commander!\n\n");
        std::fflush(stdout);
        return 0;
      });
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  // A closed pipe on standard output or error must fail the write, not kill the program with the
  // terminal still in full-screen mode. The MySQL client library ignores SIGPIPE as well when it
  // starts, but that is its own choice and not one to rely on.
  std::signal(SIGPIPE, SIG_IGN);
  return Run();
}
