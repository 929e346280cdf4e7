// The memory of an import of ten million one-character rows (a 30 MB file) through the import
// handler, against the private server: the process's peak resident size (VmHWM) beside its size
// before the import and after it, when the collection holds every book. What the import takes
// beyond the collection is the peak less the size after.
//
//   eval "$(scripts/db-server start)" && build/tomekit_import_memory_bench [rows]

#include <fmt/format.h>
#include <mysql.h>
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
#include "database/mysql.h"
#include "term/memory_screen.h"

namespace {

using namespace tomekit;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

[[noreturn]] void Die(const std::string& what) {
  fmt::print(stderr, "import memory bench: {}\n", what);
  std::exit(1);
}

void Exec(const std::string& sql) {
  const std::unique_ptr<MYSQL, decltype(&mysql_close)> h(mysql_init(nullptr), &mysql_close);
  const auto port = static_cast<unsigned int>(std::stoul(Env("TOMEKIT_DBPORT")));
  if (mysql_real_connect(h.get(), Env("TOMEKIT_DBHOST").c_str(), Env("TOMEKIT_DBUSER").c_str(),
                         Env("TOMEKIT_DBPASS").c_str(), nullptr, port, nullptr, 0) == nullptr ||
      mysql_query(h.get(), sql.c_str()) != 0) {
    Die(sql + ": " + mysql_error(h.get()));
  }
}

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
  if (Env("TOMEKIT_DBUSER").empty())
    Die("TOMEKIT_DB* are not set: eval \"$(scripts/db-server start)\"");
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

  Exec("CREATE DATABASE " + db + " CHARACTER SET utf8mb4");
  auto store = database::NewMySQLConnection(Env("TOMEKIT_DBUSER"), Env("TOMEKIT_DBPASS"),
                                            Env("TOMEKIT_DBHOST"), Env("TOMEKIT_DBPORT"), db);
  if (!store) Die(store.error().Message());
  if (auto s = (*store)->PrepareDatabase(); !s) Die(s.error().Message());
  if (auto run = (*store)->RunMigrations(); !run.status) Die(run.status.error().Message());

  term::MemoryScreen<app::Event> screen(100, 30);
  app::State state;
  app::SetCollection(state, std::make_shared<collection::Collection>());
  app::App a(screen, state, **store, csv.parent_path().string());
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

  Exec("DROP DATABASE " + db);
  std::filesystem::remove(csv);
  fmt::print("rows:                  {} ({:.1f} MB file)\n", rows, static_cast<double>(size) / 1e6);
  fmt::print("import:                {:.1f} s, {} listed\n", seconds, listed);
  fmt::print("resident before:       {:.0f} MiB\n", before);
  fmt::print("resident after:        {:.0f} MiB (the collection held)\n", after);
  fmt::print("peak:                  {:.0f} MiB\n", peak);
  fmt::print("peak beyond the after: {:.0f} MiB\n", peak - after);
  return listed == static_cast<std::size_t>(rows) ? 0 : 1;
}
