// The memory of an import of ten million one-character rows (a 30 MB file) through the import
// handler, against the private server: the process's peak resident size (VmHWM) beside its size
// before the import and after it, when the collection holds every book. What the import takes
// beyond the collection is the peak less the size after.
//
//   eval "$(scripts/db-server start)" && build/tomekit_import_memory_bench [rows]

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/events.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "bench_db.h"
#include "database/mysql.h"
#include "term/memory_screen.h"

namespace {

using namespace tomekit;
using Clock = std::chrono::steady_clock;

using bench::Die;

// A line of /proc/self/status, in MiB.
double StatusMiB(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":")) return std::stod(line.substr(name.size() + 1)) / 1024.0;
  }
  Die("no " + name + " in /proc/self/status");
}

// Runs the import's turns until it ends, also where a turn of an earlier build ran it whole.
template <class A>
void RunImport(A& a, const std::string& path) {
  (void)a.HandleEvent(app::NewEventAttemptImport(path));
  if constexpr (requires { a.Importing(); }) {
    while (a.Importing()) (void)a.Turn();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  const bench::Account account = bench::RequireAccount();
  const std::string tag = std::to_string(getpid());
  const std::string db = "tomekit_bench_memory_" + tag;
  const std::filesystem::path csv =
      std::filesystem::temp_directory_path() / ("tomekit-memory-" + tag + ".csv");
  {
    std::ofstream out(csv, std::ios::binary);
    out << "title,year\n";
    const std::string row = "a,\n";
    for (long i = 0; i < rows; ++i) out << row;
  }
  const auto size = std::filesystem::file_size(csv);

  bench::Admin(account).Exec("CREATE DATABASE " + db + " CHARACTER SET utf8mb4");
  auto store = bench::MigratedStore(account, db);

  term::MemoryScreen<app::Event> screen(100, 30);
  app::State state;
  app::SetCollection(state, std::make_shared<collection::Collection>());
  app::App a(screen, state, *store, csv.parent_path().string());
  a.FirstFrame();
  (void)a.HandleEvent(app::NewEventOpenImport());
  while (screen.Pending() > 0) (void)a.Turn();
  const double before = StatusMiB("VmRSS");
  const auto t0 = Clock::now();
  RunImport(a, csv.string());
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  while (screen.Pending() > 0) (void)a.Turn();
  const double peak = StatusMiB("VmHWM");
  const double after = StatusMiB("VmRSS");
  const std::size_t listed = app::GetCollection(state).Size();

  bench::Admin(account).Exec("DROP DATABASE " + db);
  std::filesystem::remove(csv);
  fmt::print("rows:                  {} ({:.1f} MB file)\n", rows, static_cast<double>(size) / 1e6);
  fmt::print("import:                {:.1f} s, {} listed\n", seconds, listed);
  fmt::print("resident before:       {:.0f} MiB\n", before);
  fmt::print("resident after:        {:.0f} MiB (the collection held)\n", after);
  fmt::print("peak:                  {:.0f} MiB\n", peak);
  fmt::print("peak beyond the after: {:.0f} MiB\n", peak - after);
  return listed == static_cast<std::size_t>(rows) ? 0 : 1;
}
