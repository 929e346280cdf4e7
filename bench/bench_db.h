#pragma once

// What the benchmarks that need the private server share: its account, a connection for the SQL
// that a benchmark writes itself, and a migrated store. Any failure ends the program with status
// 1, so that a run that measured nothing is not taken for a result.

#include <errno.h>
#include <fmt/format.h>
#include <mysql.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "database/mysql.h"

namespace tomekit::bench {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

[[noreturn]] inline void Die(const std::string& what) {
  fmt::print(stderr, "{}: {}\n", program_invocation_short_name, what);
  std::exit(1);
}

struct Account {
  std::string user, pass, host, port;
};

// TOMEKIT_TEST_DB* (as scripts/test exports them), or else TOMEKIT_DB* (as for the program).
inline std::optional<Account> AccountFromEnvironment() {
  for (const std::string prefix : {"TOMEKIT_TEST_DB", "TOMEKIT_DB"}) {
    Account a{Env((prefix + "USER").c_str()), Env((prefix + "PASS").c_str()),
              Env((prefix + "HOST").c_str()), Env((prefix + "PORT").c_str())};
    if (!a.user.empty() && !a.host.empty() && !a.port.empty()) return a;
  }
  return std::nullopt;
}

inline Account RequireAccount() {
  auto a = AccountFromEnvironment();
  if (!a) Die("TOMEKIT_TEST_DB* or TOMEKIT_DB* are not set: eval \"$(scripts/db-server start)\"");
  return *a;
}

// A plain client connection over TCP, on db when one is given.
class Admin {
 public:
  explicit Admin(const Account& a, const std::string& db = "", bool localInfile = false)
      : h_(mysql_init(nullptr)) {
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(h_.get(), MYSQL_OPT_PROTOCOL, &protocol);
    const unsigned int on = localInfile ? 1 : 0;
    mysql_options(h_.get(), MYSQL_OPT_LOCAL_INFILE, &on);
    if (mysql_real_connect(h_.get(), a.host.c_str(), a.user.c_str(), a.pass.c_str(),
                           db.empty() ? nullptr : db.c_str(),
                           static_cast<unsigned int>(std::stoul(a.port)), nullptr, 0) == nullptr) {
      Die(fmt::format("connecting to {}:{}: {}", a.host, a.port, mysql_error(h_.get())));
    }
  }

  void Exec(const std::string& sql) { (void)Result(sql); }

  // The first column of the first row; NULL reads as "NULL".
  std::string Value(const std::string& sql) {
    const Rows r = Result(sql);
    MYSQL_ROW row = r ? mysql_fetch_row(r.get()) : nullptr;
    return row != nullptr && row[0] != nullptr ? row[0] : "NULL";
  }

 private:
  struct Close {
    void operator()(MYSQL* m) const { mysql_close(m); }
  };
  struct Free {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
  };
  using Rows = std::unique_ptr<MYSQL_RES, Free>;

  Rows Result(const std::string& sql) {
    if (mysql_real_query(h_.get(), sql.data(), sql.size()) != 0) {
      Die(sql.substr(0, 200) + ": " + mysql_error(h_.get()));
    }
    return Rows(mysql_store_result(h_.get()));
  }

  std::unique_ptr<MYSQL, Close> h_;
};

// A store on db, which exists, that has run the embedded migrations.
inline std::unique_ptr<database::MySQL> MigratedStore(const Account& a, const std::string& db) {
  auto store = database::NewMySQLConnection(a.user, a.pass, a.host, a.port, db);
  if (!store) Die(store.error().Message());
  if (auto s = (*store)->PrepareDatabase(); !s) Die(s.error().Message());
  if (auto run = (*store)->RunMigrations(); !run.status) Die(run.status.error().Message());
  return std::move(*store);
}

}  // namespace tomekit::bench
