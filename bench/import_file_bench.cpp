// The import popup's flow on a file given (Enter to the summary: both readings, the store in
// batches, the list), into a fresh database, as scripts/bench-cli-import runs it beside
// `tomekit import` of the same file. Prints the seconds and the books listed.
//
//   eval "$(scripts/db-server start)" && build/tomekit_import_file_bench FILE
//
// It dies on any failure, and exits with 1 when the import reported an error.

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/events.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "bench_db.h"
#include "term/memory_screen.h"

int main(int argc, char** argv) {
  using namespace tomekit;
  if (argc != 2) bench::Die("usage: tomekit_import_file_bench FILE");
  const std::filesystem::path file = std::filesystem::absolute(argv[1]);
  const bench::Account account = bench::RequireAccount();
  const std::string db = fmt::format("tomekit_bench_import_file_{}", getpid());
  bench::Admin admin(account, "", true);
  admin.Exec("CREATE DATABASE " + db + " CHARACTER SET utf8mb4");

  auto store = bench::MigratedStore(account, db);
  term::MemoryScreen<app::Event> screen(100, 30);
  app::State state;
  app::SetCollection(state, std::make_shared<collection::Collection>());
  app::App a(screen, state, *store, file.parent_path().string());
  a.FirstFrame();
  (void)a.HandleEvent(app::NewEventOpenImport());
  while (screen.Pending() > 0) (void)a.Turn();
  const auto t0 = std::chrono::steady_clock::now();
  (void)a.HandleEvent(app::NewEventAttemptImport(file.string()));
  while (a.Importing()) (void)a.Turn();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::size_t errors = 0;
  while (auto ev = screen.PollEvent()) {
    if (const auto* e = app::EventAs<app::EventError>(*ev)) {
      if (errors++ == 0) fmt::print(stderr, "first error: {}\n", e->Err().Message());
    }
  }
  const auto listed = static_cast<std::size_t>(a.Tree().titles->Count());
  admin.Exec("DROP DATABASE " + db);
  fmt::print("popup import: {:.2f} s, {} books listed\n", seconds, listed);
  return errors == 0 ? 0 : 1;
}
