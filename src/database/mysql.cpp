#include "database/mysql.h"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#include "error/system.h"
#include "media/date.h"
#include "media/fields.h"
#include "unicode/space.h"

namespace tomekit::database {
namespace {

constexpr std::string_view kUninitialized = "uninitialized mysql client";

// The tables of the books' lists.
constexpr const char* kTagsTable = "book_tags";
constexpr const char* kReadingsTable = "book_readings";
constexpr const char* kLoansTable = "book_loans";

// An UPDATE counts the rows it found, not the ones it changed: saving a book unchanged is no
// "book not found".
constexpr unsigned long kClientFlags = CLIENT_FOUND_ROWS;

struct MysqlCloser {
  void operator()(MYSQL* m) const noexcept { mysql_close(m); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;

// The authentication plugins that prove the password without sending it: challenge-response
// (mysql_native_password, client_ed25519) or none at all (Kerberos).
constexpr const char* kPasswordKeepingPlugins =
    "mysql_native_password,client_ed25519,auth_gssapi_client";

struct StmtCloser {
  void operator()(MYSQL_STMT* s) const noexcept { mysql_stmt_close(s); }
};
using StmtHandle = std::unique_ptr<MYSQL_STMT, StmtCloser>;

struct ResultCloser {
  void operator()(MYSQL_RES* r) const noexcept { mysql_free_result(r); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultCloser>;

Error ServerError(MYSQL* m) {
  return Error(fmt::format("Error {} ({}): {}", mysql_errno(m), mysql_sqlstate(m), mysql_error(m)));
}

Error StmtError(MYSQL_STMT* s) {
  return Error(fmt::format("Error {} ({}): {}", mysql_stmt_errno(s), mysql_stmt_sqlstate(s),
                           mysql_stmt_error(s)));
}

// Errors after which the connection is no use: the next statement must make a new one.
bool IsLostConnection(unsigned code) {
  switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
      return true;
    default:
      return false;
  }
}

// A handle with the options of a connection; fails rather than connect without the options that
// keep the password and the encryption.
Result<MysqlHandle> NewHandle(const ConnectOptions& options, const std::string& host) {
  MysqlHandle h(mysql_init(nullptr));
  if (!h) return Fail("mysql_init: out of memory");
  // TCP also for "localhost", which the client would otherwise take as its Unix socket.
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(h.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(h.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(h.get(), MYSQL_INIT_COMMAND, "SET NAMES utf8mb4 COLLATE utf8mb4_general_ci");
  // Every wait for the server goes through Connection::Await, which keeps the screen alive.
  mysql_options(h.get(), MYSQL_OPT_NONBLOCK, nullptr);
  // The client's own reconnect would resend a statement that may already have run.
  my_bool reconnect = 0;
  mysql_options(h.get(), MYSQL_OPT_RECONNECT, &reconnect);
  // A server that stops answering ends the wait with an error instead of holding the program.
  const auto seconds = static_cast<unsigned int>(options.timeout.count());
  mysql_options(h.get(), MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
  mysql_options(h.get(), MYSQL_OPT_READ_TIMEOUT, &seconds);
  mysql_options(h.get(), MYSQL_OPT_WRITE_TIMEOUT, &seconds);

  // This client version turns encryption on with MYSQL_OPT_SSL_ENFORCE but refuses a server
  // without TLS before the login only when it is to check a certificate or a fingerprint. An
  // empty fingerprint makes Require refuse it there too, before the user name goes out, and is
  // not compared once TLS is up (only a fingerprint with characters is). The cipher is checked
  // after connecting all the same.
  const Tls tls = EffectiveTls(options, host);
  const my_bool encrypt = tls == Tls::Off ? 0 : 1;
  const my_bool verify = tls == Tls::Verify ? 1 : 0;
  mysql_options(h.get(), MYSQL_OPT_SSL_ENFORCE, &encrypt);
  mysql_options(h.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
  if (tls == Tls::Require && mysql_options(h.get(), MARIADB_OPT_TLS_PEER_FP, "") != 0) {
    return Fail("the client library does not take MARIADB_OPT_TLS_PEER_FP (TOMEKIT_DBTLS=require)");
  }
  if (tls == Tls::Verify && !options.tlsCA.empty()) {
    mysql_options(h.get(), MYSQL_OPT_SSL_CA, options.tlsCA.c_str());
  }

  // A server may ask for the password itself (mysql_clear_password, dialog; sha256_password and
  // caching_sha2_password send it through TLS, or encrypted with a key the server hands out),
  // in its greeting or by switching plugins after the login. Only a server whose certificate
  // was checked is trusted with it; any other gets the challenge-response plugins, which never
  // send the password. This client goes by the list alone and ignores the clear-text switch,
  // which other client versions go by.
  const my_bool cleartext = verify;
  mysql_options(h.get(), MYSQL_ENABLE_CLEARTEXT_PLUGIN, &cleartext);
  if (tls != Tls::Verify &&
      mysql_options(h.get(), MARIADB_OPT_RESTRICTED_AUTH, kPasswordKeepingPlugins) != 0) {
    return Fail("the client library does not take MARIADB_OPT_RESTRICTED_AUTH");
  }
  return h;
}

std::string Address(const std::string& host, unsigned int port) {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

Result<unsigned int> ParsePort(const std::string& port) {
  unsigned int value = 0;
  const char* end = port.data() + port.size();
  const auto [ptr, ec] = std::from_chars(port.data(), end, value);
  if (port.empty() || ec != std::errc() || ptr != end || value < 1 || value > 65535) {
    return Fail(fmt::format("invalid port \"{}\": must be a number from 1 to 65535", port));
  }
  return value;
}

Result<std::int64_t> ParseInt64(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return Fail(fmt::format("\"{}\" is not an integer", text));
  }
  return value;
}

}  // namespace

// One server connection, made at the first statement and made again after it was lost.
//
// Every wait for the server (connecting, preparing, executing, a query) runs through Await, which
// keeps to the statement's deadline: a statement waits at most the time-out in all, however many
// steps it takes. A connection dropped while a statement was on its way leaves its server session
// behind; the next connection waits for that session to end before it runs anything, so that
// what it reads or writes comes after whatever the lost statement did.
class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Holds the deadline of one statement from its first step to its answer; nested holders keep
  // the outer one's.
  class StatementClock {
   public:
    explicit StatementClock(Connection& c) : c_(c.deadline_ ? nullptr : &c) {
      if (c_ == nullptr) return;
      c_->started_ = Clock::now();
      c_->deadline_ = c_->started_ + c_->options_.timeout;
    }
    ~StatementClock() {
      if (c_ != nullptr) c_->deadline_.reset();
    }
    StatementClock(const StatementClock&) = delete;
    StatementClock& operator=(const StatementClock&) = delete;

   private:
    Connection* c_;
  };

  Connection(MysqlHandle handle, std::string user, std::string pass, std::string host,
             unsigned int port, std::string db, ConnectOptions options = {})
      : handle_(std::move(handle)),
        user_(std::move(user)),
        pass_(std::move(pass)),
        host_(std::move(host)),
        db_(std::move(db)),
        port_(port),
        options_(std::move(options)) {}
  ~Connection() { Drop(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Called before every statement is sent: connects the first time, and again when the previous
  // connection was lost. Nothing has been sent yet, so making a new connection here is safe.
  [[nodiscard]] Status Ready() {
    lost_ = false;
    gaveUp_ = GaveUp::No;
    if (dropPending_ && !inTransaction_) Drop();
    if (connected_ && inTransaction_) return {};
    if (connected_ && IdleConnectionBroken()) Drop();
    if (!connected_ && inTransaction_) {
      return Fail("the connection was lost during the transaction");
    }
    const StatementClock clock(*this);
    if (!connected_) {
      if (auto connected = Connect(); !connected) return connected;
    }
    return AwaitLostSession();
  }

  void SetWaitHook(std::function<bool(std::chrono::milliseconds)> hook) { hook_ = std::move(hook); }

  [[nodiscard]] MYSQL* Handle() const { return handle_.get(); }
  [[nodiscard]] const std::string& Database() const { return db_; }
  [[nodiscard]] bool Connected() const { return connected_; }
  [[nodiscard]] std::chrono::seconds Timeout() const { return options_.timeout; }

  // Quits now, in or out of a transaction (the server rolls it back).
  void Disconnect() {
    inTransaction_ = false;
    Drop();
  }

  // Takes note of a failed statement's error code: a lost connection is dropped (after the
  // transaction, if one is open) so that the next statement makes a new one.
  bool NoteFailure(unsigned int code) {
    if (!IsLostConnection(code) && gaveUp_ == GaveUp::No) return false;
    lost_ = true;
    // Its session may still run what was sent last; the next connection waits for it.
    if (connected_) lostSession_ = mysql_thread_id(handle_.get());
    if (inTransaction_) {
      dropPending_ = true;
    } else {
      Drop();
    }
    return true;
  }

  // The last failure lost the connection, outside a transaction: a statement without effects on
  // the server (a read, a prepare) may be sent again on a new connection.
  // Not after a time-out or a stopped wait: the statement has had its time.
  [[nodiscard]] bool MayRetryRead() const {
    return lost_ && !inTransaction_ && gaveUp_ == GaveUp::No;
  }
  // The last failure lost the connection.
  [[nodiscard]] bool Lost() const { return lost_; }

  // The error of the last failed text statement, noted.
  std::unexpected<Error> Failure() {
    Error e = gaveUp_ != GaveUp::No ? GaveUpError() : ServerError(handle_.get());
    NoteFailure(mysql_errno(handle_.get()));
    return std::unexpected(std::move(e));
  }

  std::unexpected<Error> Failure(MYSQL_STMT* s) {
    Error e = gaveUp_ != GaveUp::No ? GaveUpError() : StmtError(s);
    NoteFailure(mysql_stmt_errno(s));
    return std::unexpected(std::move(e));
  }

  // Runs one call of the client's non-blocking interface to its end: start() begins it and says
  // what it waits for, resume(ready) goes on once the socket is ready. The socket is polled in
  // steps of 50 ms at most, and the wait hook called between them; at the statement's deadline,
  // or when the hook asks to stop, the client is told that its time-out came, and the call ends
  // with the client's error for it (the connection lost).
  template <class Start, class Resume>
  void Await(Start start, Resume resume) {
    const Clock::time_point began = deadline_ ? started_ : Clock::now();
    const Clock::time_point deadline = deadline_.value_or(began + options_.timeout);
    int status = start();
    while (status != 0) {
      if (gaveUp_ != GaveUp::No) {
        status = resume(MYSQL_WAIT_TIMEOUT);
        continue;
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        gaveUp_ = GaveUp::TimedOut;
        continue;
      }
      pollfd p{mysql_get_socket(handle_.get()), 0, 0};
      if ((status & MYSQL_WAIT_READ) != 0) p.events |= POLLIN;
      if ((status & MYSQL_WAIT_WRITE) != 0) p.events |= POLLOUT;
      if ((status & MYSQL_WAIT_EXCEPT) != 0) p.events |= POLLPRI;
      const auto step = std::min<Clock::duration>(kWaitStep, deadline - now);
      const int n =
          poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
      if (n > 0) {
        int ready = 0;
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) ready |= MYSQL_WAIT_READ;
        if ((p.revents & POLLOUT) != 0) ready |= MYSQL_WAIT_WRITE;
        if ((p.revents & POLLPRI) != 0) ready |= MYSQL_WAIT_EXCEPT;
        status = resume(ready != 0 ? ready : status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE));
        continue;
      }
      if (n < 0 && errno != EINTR) {
        gaveUp_ = GaveUp::TimedOut;
        continue;
      }
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
      if (hook_ && !hook_(waited)) gaveUp_ = GaveUp::Stopped;
    }
  }

  // Runs a statement without values through the text protocol; any rows it returns are dropped.
  // Not retried: it may change the database.
  [[nodiscard]] Status Exec(std::string_view sql) {
    const StatementClock clock(*this);
    if (auto ready = Ready(); !ready) return ready;
    if (Query(sql) != 0) return Failure();
    const ResultHandle rows(StoreResult());
    if (!rows && mysql_field_count(Handle()) != 0) return Failure();
    return {};
  }

  // mysql_real_query and mysql_store_result, waiting through Await.
  [[nodiscard]] int Query(std::string_view sql) {
    MYSQL* const h = Handle();
    int failed = 0;
    Await([&] { return mysql_real_query_start(&failed, h, sql.data(), sql.size()); },
          [&](int ready) { return mysql_real_query_cont(&failed, h, ready); });
    return failed;
  }
  [[nodiscard]] MYSQL_RES* StoreResult() {
    MYSQL* const h = Handle();
    MYSQL_RES* rows = nullptr;
    Await([&] { return mysql_store_result_start(&rows, h); },
          [&](int ready) { return mysql_store_result_cont(&rows, h, ready); });
    return rows;
  }
  // mysql_stmt_execute and mysql_stmt_store_result, waiting through Await.
  [[nodiscard]] int Execute(MYSQL_STMT* stmt) {
    int failed = 0;
    Await([&] { return mysql_stmt_execute_start(&failed, stmt); },
          [&](int ready) { return mysql_stmt_execute_cont(&failed, stmt, ready); });
    return failed;
  }
  [[nodiscard]] int StoreResult(MYSQL_STMT* stmt) {
    int failed = 0;
    Await([&] { return mysql_stmt_store_result_start(&failed, stmt); },
          [&](int ready) { return mysql_stmt_store_result_cont(&failed, stmt, ready); });
    return failed;
  }

  // Runs a query without values and reads its first row's single column as an integer.
  [[nodiscard]] Result<std::int64_t> QueryInt(std::string_view sql) {
    const StatementClock clock(*this);
    for (int attempt = 0;; ++attempt) {
      auto value = TryQueryInt(sql);
      if (value || attempt > 0 || !MayRetryRead()) return value;
    }
  }

  // The statement prepared on the server for text, prepared once per connection.
  [[nodiscard]] Result<MYSQL_STMT*> Prepared(const std::string& text) {
    for (int attempt = 0;; ++attempt) {
      if (auto ready = Ready(); !ready) return std::unexpected(ready.error());
      for (auto& [t, s] : statements_) {
        if (t == text) return s.get();
      }
      StmtHandle stmt(mysql_stmt_init(Handle()));
      if (!stmt) return Failure();
      int failed = 0;
      MYSQL_STMT* const s = stmt.get();
      Await([&] { return mysql_stmt_prepare_start(&failed, s, text.data(), text.size()); },
            [&](int ready) { return mysql_stmt_prepare_cont(&failed, s, ready); });
      if (failed != 0) {
        auto failure = Failure(stmt.get());
        stmt.reset();
        // Preparing changes nothing in the database, so it may be tried again.
        if (attempt == 0 && MayRetryRead()) continue;
        return failure;
      }
      statements_.emplace_back(text, std::move(stmt));
      return statements_.back().second.get();
    }
  }

  [[nodiscard]] bool InTransaction() const { return inTransaction_; }

  [[nodiscard]] Status Begin() {
    if (auto begun = Exec("START TRANSACTION"); !begun) return begun;
    inTransaction_ = true;
    return {};
  }

  // Ends the transaction with "COMMIT" or "ROLLBACK".
  [[nodiscard]] Status End(std::string_view how) {
    auto ended = Exec(how);
    inTransaction_ = false;
    if (dropPending_) Drop();
    return ended;
  }

  // The number of the current session: one more at each connect. What belongs to one session
  // (the schema lock, the ID series) is known to be gone when it changed.
  [[nodiscard]] std::int64_t Sessions() const { return sessions_; }

 private:
  enum class GaveUp { No, TimedOut, Stopped };
  static constexpr std::chrono::milliseconds kWaitStep{50};
  // How often the session of a lost connection is looked for while it lasts.
  static constexpr std::chrono::milliseconds kSessionStep{20};

  [[nodiscard]] Error GaveUpError() const {
    if (gaveUp_ == GaveUp::Stopped) return Error("the wait for the server was stopped");
    return Error(fmt::format("the server did not answer within {} s", options_.timeout.count()));
  }

  [[nodiscard]] Status Connect() {
    if (!handle_) {
      auto made = NewHandle(options_, host_);
      if (!made) return std::unexpected(made.error());
      handle_ = std::move(*made);
    }
    const auto started = std::chrono::steady_clock::now();
    MYSQL* const m = handle_.get();
    MYSQL* h = nullptr;
    Await(
        [&] {
          return mysql_real_connect_start(&h, m, host_.c_str(), user_.c_str(), pass_.c_str(),
                                          db_.c_str(), port_, nullptr, kClientFlags);
        },
        [&](int ready) { return mysql_real_connect_cont(&h, m, ready); });
    if (h == nullptr) {
      const std::string why =
          gaveUp_ == GaveUp::Stopped
              ? fmt::format("{} ({})", GaveUpError().Message(), ServerError(m).Message())
          : gaveUp_ == GaveUp::TimedOut
              ? fmt::format("no answer within {} s ({})", options_.timeout.count(),
                            ServerError(m).Message())
              : ConnectFailure(std::chrono::steady_clock::now() - started);
      Error e(fmt::format("connecting to {}: {}", Address(host_, port_), why));
      // A handle whose connect failed is not used again: the next connect makes a new one.
      handle_.reset();
      return std::unexpected(std::move(e));
    }
    const Tls tls = EffectiveTls(options_, host_);
    if ((tls == Tls::Require || tls == Tls::Verify) && mysql_get_ssl_cipher(h) == nullptr) {
      handle_.reset();
      return Fail(
          fmt::format("connecting to {}: the server offers no encryption (TOMEKIT_DBTLS={})",
                      Address(host_, port_), TlsName(tls)));
    }
    connected_ = true;
    ++sessions_;
    return {};
  }

  // Why the connect failed, in the user's terms where the client's text is about encryption or
  // a server that did not answer in time.
  [[nodiscard]] std::string ConnectFailure(std::chrono::steady_clock::duration took) const {
    MYSQL* const m = handle_.get();
    const unsigned int code = mysql_errno(m);
    const std::string_view text = mysql_error(m);
    std::string detail = ServerError(m).Message();
    const Tls tls = EffectiveTls(options_, host_);
    if (code == CR_PLUGIN_NOT_ALLOWED) {
      // The client's text names the plugin from a buffer it has already reused after a switch;
      // none of it is shown.
      return fmt::format(
          "the server asks for the password itself, which tomekit sends only to a server whose "
          "certificate it checked (TOMEKIT_DBTLS=verify, not {})",
          TlsName(tls));
    }
    if (code == CR_SSL_CONNECTION_ERROR) {
      if (text.find("server does not support it") != std::string_view::npos) {
        return fmt::format("the server offers no encryption (TOMEKIT_DBTLS={})", TlsName(tls));
      }
      if (text.find("Validation of SSL server certificate failed") != std::string_view::npos) {
        return fmt::format("the server's certificate is not for the host name \"{}\" ({})", host_,
                           detail);
      }
      if (tls == Tls::Verify && !options_.tlsCA.empty()) {
        // The client's words for a CA file it cannot open are about trust, not about the file.
        if (access(options_.tlsCA.c_str(), R_OK) != 0) {
          return fmt::format("the CA file {} (TOMEKIT_DBTLSCA) cannot be read: {}", options_.tlsCA,
                             SystemReason(errno));
        }
      }
      if (tls == Tls::Verify) {
        return fmt::format("the server's certificate is not trusted by {} ({})",
                           options_.tlsCA.empty() ? "the system's CA store" : options_.tlsCA,
                           detail);
      }
      return detail;
    }
    // The client gives up after the time-out with a lost connection (the greeting never came) or
    // a failed connect (the host never answered).
    const bool lostOrUnanswered = code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED ||
                                  code == CR_CONN_HOST_ERROR || code == CR_CONNECTION_ERROR;
    if (lostOrUnanswered && took >= options_.timeout - std::chrono::milliseconds(100)) {
      return fmt::format("no answer within {} s ({})", options_.timeout.count(), detail);
    }
    return detail;
  }

  // On an idle connection the server sends nothing; anything readable (the notice of a KILL, the
  // end of the stream after a restart) means the connection is gone.
  [[nodiscard]] bool IdleConnectionBroken() const {
    const my_socket fd = mysql_get_socket(handle_.get());
    if (fd < 0) return true;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    int n = 0;
    do {
      n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0;
  }

  void Drop() {
    // Closing the handle first detaches its statements, so closing them sends nothing more.
    handle_.reset();
    statements_.clear();
    connected_ = false;
    dropPending_ = false;
  }

  // Waits, within the statement's deadline, until the session of the connection lost with a
  // statement on its way has ended on the server.
  [[nodiscard]] Status AwaitLostSession() {
    // Taken while it is looked for, so that the statements that look do not wait for it too; put
    // back when the wait fails, for the next statement to wait again.
    const unsigned long session = std::exchange(lostSession_, 0);
    const auto failed = [&](auto failure) {
      lostSession_ = session;
      return failure;
    };
    while (session != 0) {
      auto stmt = Prepared("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?");
      if (!stmt) return failed(std::unexpected(stmt.error()));
      auto id = static_cast<unsigned long long>(session);
      MYSQL_BIND param{};
      param.buffer_type = MYSQL_TYPE_LONGLONG;
      param.is_unsigned = 1;
      param.buffer = &id;
      long long count = 0;
      MYSQL_BIND result{};
      result.buffer_type = MYSQL_TYPE_LONGLONG;
      result.buffer = &count;
      if (mysql_stmt_bind_param(*stmt, &param) != 0 || Execute(*stmt) != 0 ||
          mysql_stmt_bind_result(*stmt, &result) != 0 || StoreResult(*stmt) != 0) {
        return failed(Failure(*stmt));
      }
      const int fetched = mysql_stmt_fetch(*stmt);
      mysql_stmt_free_result(*stmt);
      if (fetched != 0) return failed(Failure(*stmt));
      if (count == 0) return {};
      const Clock::time_point now = Clock::now();
      if (deadline_ && now + kSessionStep >= *deadline_) {
        return failed(Fail(fmt::format(
            "the server still runs the statement whose answer was lost (its connection {})",
            session)));
      }
      if (hook_ && !hook_(std::chrono::duration_cast<std::chrono::milliseconds>(now - started_))) {
        gaveUp_ = GaveUp::Stopped;
        return failed(std::unexpected(GaveUpError()));
      }
      poll(nullptr, 0, static_cast<int>(kSessionStep.count()));
    }
    return {};
  }

  [[nodiscard]] Result<std::int64_t> TryQueryInt(std::string_view sql) {
    if (auto ready = Ready(); !ready) return std::unexpected(ready.error());
    if (Query(sql) != 0) return Failure();
    const ResultHandle rows(StoreResult());
    if (!rows) {
      if (mysql_errno(Handle()) != 0) return Failure();
      return Fail("the query returned no rows");
    }
    MYSQL_ROW row = mysql_fetch_row(rows.get());
    if (row == nullptr) return Fail("the query returned no rows");
    if (row[0] == nullptr) return Fail("the query returned NULL instead of a number");
    const unsigned long* lengths = mysql_fetch_lengths(rows.get());
    return ParseInt64(std::string_view(row[0], lengths[0]));
  }

  MysqlHandle handle_;
  std::vector<std::pair<std::string, StmtHandle>> statements_;
  const std::string user_;
  const std::string pass_;
  const std::string host_;
  const std::string db_;
  const unsigned int port_;
  const ConnectOptions options_;
  bool connected_ = false;
  bool inTransaction_ = false;
  bool dropPending_ = false;
  bool lost_ = false;
  GaveUp gaveUp_ = GaveUp::No;
  // The server's thread of a connection dropped after a statement went out, until it has ended.
  unsigned long lostSession_ = 0;
  std::optional<Clock::time_point> deadline_;
  Clock::time_point started_;
  std::function<bool(std::chrono::milliseconds)> hook_;
  std::int64_t sessions_ = 0;
};

void ConnectionDeleter::operator()(Connection* c) const {
  std::default_delete<Connection>()(c);
}

Result<ConnectionPtr> NewConnection(const std::string& user, const std::string& pass,
                                    const std::string& host, const std::string& port,
                                    const std::string& db, const ConnectOptions& options) {
  const auto portNumber = ParsePort(port);
  if (!portNumber) return std::unexpected(portNumber.error());
  auto handle = NewHandle(options, host);
  if (!handle) return std::unexpected(handle.error());
  return ConnectionPtr(
      std::make_unique<Connection>(std::move(*handle), user, pass, host, *portNumber, db, options)
          .release());
}

namespace {

struct Migration {
  std::int64_t id = 0;
  std::string name;
  std::string content;
};

MYSQL_BIND StringParam(std::string_view s, unsigned long& length) {
  static char empty[1] = {0};
  MYSQL_BIND b{};
  b.buffer_type = MYSQL_TYPE_STRING;
  b.buffer = s.empty() ? empty : const_cast<char*>(s.data());
  length = static_cast<unsigned long>(s.size());
  b.buffer_length = length;
  b.length = &length;
  return b;
}

// The fields kept in the books table's own columns, in the table's order (tags, readings and
// loans have tables of their own).
const std::vector<const media::Field*>& ColumnFields() {
  static const std::vector<const media::Field*> fields = [] {
    std::vector<const media::Field*> out;
    for (const media::Field& f : media::kFields) {
      if (!f.column.empty()) out.push_back(&f);
    }
    return out;
  }();
  return fields;
}

// Whether the field is a list kept in a table of its own.
bool InListTable(const media::Field& f) {
  return f.kind == media::FieldKind::Tags || f.kind == media::FieldKind::Readings ||
         f.kind == media::FieldKind::Loans;
}

// Whether the book has rows in a list's table.
bool HasLists(const media::Book& b) {
  return !b.Tags.empty() || !b.Readings.empty() || !b.Loans.empty();
}

// A book is out to one borrower at a time: of its loans, only the last may be open. The schema
// keeps it too (book_loans.open_loan); this says what is wrong before the server refuses it.
Status CheckLoans(const media::Book& b) {
  for (std::size_t i = 0; i + 1 < b.Loans.size(); ++i) {
    if (b.Loans[i].Open()) {
      return Fail(
          fmt::format("\"{}\" has a loan to {} that is still open before its last one: a "
                      "book is lent to one borrower at a time",
                      b.Title, b.Loans[i].Borrower));
    }
  }
  return {};
}

// The book columns after the ID, joined by ", ", with a line break after the nth name: the store's
// statements keep the layout they have always had. Each name is qualified by table when one is
// given.
std::string ColumnList(std::size_t breakAfter, std::string_view lineBreak,
                       std::string_view table = {}) {
  std::string out;
  for (std::size_t i = 0; i < ColumnFields().size(); ++i) {
    if (i > 0) out += i == breakAfter ? lineBreak : ", ";
    if (!table.empty()) out += fmt::format("{}.", table);
    out += ColumnFields()[i]->column;
  }
  return out;
}

// A flag as the server's BOOLEAN reads it: zero is false, anything else true, NULL (a row written
// by another client) false.
Result<bool> ReadFlag(const char* value, unsigned long length, const media::Field& f,
                      std::int64_t id) {
  if (value == nullptr) return false;
  const std::string_view v(value, length);
  const auto n = ParseInt64(v);
  if (!n) {
    return Fail(fmt::format("reading books: row with id {}: column \"{}\": \"{}\" is not a number",
                            id, f.column, v));
  }
  return *n != 0;
}

// Straight from the row's bytes; a NULL reads as empty. Authors split at every ";" without
// trimming (an empty text is one empty name), the fields kept trimmed (notes, review) trimmed.
void ReadText(media::Book& b, const media::Field& f, const char* value, unsigned long length) {
  const std::string_view v =
      value != nullptr ? std::string_view(value, length) : std::string_view{};
  if (f.kind == media::FieldKind::Authors) {
    std::size_t parts = 1;
    for (const char ch : v) parts += ch == ';' ? 1 : 0;
    b.Authors.reserve(parts);
    std::size_t start = 0;
    for (;;) {
      const auto semicolon = v.find(';', start);
      if (semicolon == std::string_view::npos) {
        b.Authors.emplace_back(v.substr(start));
        return;
      }
      b.Authors.emplace_back(v.substr(start, semicolon - start));
      start = semicolon + 1;
    }
  }
  if (value == nullptr) return;
  b.*f.text = f.trimmed ? unicode::TrimSpace(v) : v;
}

// A DECIMAL as quarter stars, to the nearest quarter (another client may have written 4.3), within
// 0 to 5; NULL and 0 are none.
int ReadRating(std::string_view v) {
  double stars = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), stars);
  if (ec != std::errc() || !(stars > 0)) return 0;
  return static_cast<int>(std::lround(std::min(stars, 5.0) * 4));
}

// A column's text (as both protocols hand it over) into the book: a NULL, and a value that is not
// one of the field's (a status or a day another client wrote), read as none.
Status ReadColumn(media::Book& b, const media::Field& f, const char* value, unsigned long length) {
  const std::string_view v =
      value != nullptr ? std::string_view(value, length) : std::string_view{};
  switch (f.kind) {
    case media::FieldKind::Flag: {
      const auto flag = ReadFlag(value, length, f, b.ID);
      if (!flag) return std::unexpected(flag.error());
      b.*f.flag = *flag;
      return {};
    }
    case media::FieldKind::Status:
      b.Status = media::ParseStatus(v).value_or(media::ReadStatus::None);
      return {};
    case media::FieldKind::Rating:
      b.Rating = ReadRating(v);
      return {};
    case media::FieldKind::Number: {
      if (value == nullptr) return {};
      const auto n = ParseInt64(v);
      if (!n) {
        return Fail(fmt::format("reading books: row with id {}: column \"{}\": {}", b.ID, f.column,
                                n.error().Message()));
      }
      b.*f.number = static_cast<int>(std::clamp<std::int64_t>(*n, 0, INT_MAX));
      return {};
    }
    case media::FieldKind::Date:
      b.*f.date = media::ParseDate(v).value_or(media::Date{});
      return {};
    case media::FieldKind::Text:
    case media::FieldKind::Authors:
      ReadText(b, f, value, length);
      return {};
    case media::FieldKind::Tags:
    case media::FieldKind::Readings:
    case media::FieldKind::Loans:
      break;
  }
  assert(false && "a list has no column");
  return {};
}

// "?, ?, ..." for one book's columns.
std::string Placeholders() {
  std::string out;
  for (std::size_t i = 0; i < ColumnFields().size(); ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

// The columns a select of one book reads: the ID, then every field with a column.
std::string SelectBookStatement(const std::string& table, std::string_view where) {
  return "SELECT id, " + ColumnList(0, "") + " FROM " + table + " WHERE " + std::string(where);
}

// "UPDATE <table> SET <column> = ? WHERE id = ?" for each field, by its place in kFields (none
// for a list): an edit writes the columns it changed and nothing else.
std::vector<std::string> UpdateFieldStatements(const std::string& table) {
  std::vector<std::string> out;
  out.reserve(media::kFieldCount);
  for (const media::Field& f : media::kFields) {
    out.push_back(f.column.empty()
                      ? std::string()
                      : fmt::format("UPDATE {} SET {} = ? WHERE id = ?", table, f.column));
  }
  return out;
}

// One UPDATE for any set of changed columns: each column takes its parameter when the flag before
// it says so and keeps what the row holds otherwise, so that many edits share one prepared
// statement.
std::string UpdateChangedStatement(const std::string& table) {
  std::string out = "UPDATE " + table + " SET ";
  for (std::size_t i = 0; i < ColumnFields().size(); ++i) {
    const std::string_view c = ColumnFields()[i]->column;
    out += fmt::format("{}{} = IF(?, ?, {})", i == 0 ? "" : ", ", c, c);
  }
  return out + " WHERE id = ?";
}

// The check of the fast save, in an UPDATE's WHERE: the column holds, byte for byte, what the
// server stores for the value bound (NULL matching NULL). A value the server keeps in another
// form matches no row, and the save reads the book to tell that from a conflict.
std::string Holds(std::string_view column) {
  return fmt::format("CAST({} AS BINARY) <=> CAST(? AS BINARY)", column);
}

// UpdateFieldStatements with the check of the column's old value: "... WHERE id = ? AND <it
// holds ?>".
std::vector<std::string> CheckedFieldStatements(const std::string& table) {
  std::vector<std::string> out;
  out.reserve(media::kFieldCount);
  for (const media::Field& f : media::kFields) {
    out.push_back(f.column.empty() ? std::string()
                                   : fmt::format("UPDATE {} SET {} = ? WHERE id = ? AND {}", table,
                                                 f.column, Holds(f.column)));
  }
  return out;
}

// UpdateChangedStatement with the check of each written column's old value: after the ID, for
// each column its flag and the value it must still hold when the flag is set.
std::string CheckedChangedStatement(const std::string& table) {
  std::string out = UpdateChangedStatement(table);
  for (const media::Field* f : ColumnFields()) {
    out += fmt::format(" AND IF(?, {}, 1)", Holds(f->column));
  }
  return out;
}

// "INSERT INTO <table> (<columns>) VALUES (?, ...), ..." for rows rows of columns values.
std::string InsertRowsStatement(std::string_view table, std::string_view columns,
                                std::size_t values, std::size_t rows) {
  std::string one = "(";
  for (std::size_t i = 0; i < values; ++i) one += i == 0 ? "?" : ", ?";
  one += ")";
  std::string out = fmt::format("INSERT INTO {} ({}) VALUES ", table, columns);
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) out += ", ";
    out += one;
  }
  return out;
}

// Whether the book as held still has the value the program read: the same value, or the same
// text in the edit form (an author column read back as one empty name is the program's none).
bool StillHolds(const media::Book& held, const media::Book& read, const media::Field& f) {
  return media::SameValue(held, read, f) || media::EditValue(held, f) == media::EditValue(read, f);
}

// Whether the book as held is the book as read, in every field.
bool SameBook(const media::Book& held, const media::Book& read) {
  return std::ranges::all_of(media::kFields,
                             [&](const media::Field& f) { return StillHolds(held, read, f); });
}

Error NoSuchBook(std::int64_t id) {
  return Error(
      fmt::format("book {} is no longer in the database: another program may have deleted it", id));
}

}  // namespace

std::string BookColumnsOf(std::string_view table) {
  return fmt::format("{}.id, {}", table, ColumnList(0, "", table));
}

// The parameters of one execution of a statement, with the lengths, flags and joined authors
// they point at: a statement's bindings never point into a caller's temporaries.
class Params {
 public:
  explicit Params(std::size_t books) {
    // The bindings are made only in Bind(), once every value has its place.
    entries_.reserve(books * (media::kFieldCount + 1));
  }

  void Book(const media::Book& b) {
    for (const media::Field* f : ColumnFields()) Field(b, *f);
  }
  // A field's column; none is NULL where the column has a NULL for it (none, unknown).
  void Field(const media::Book& b, const media::Field& f) {
    switch (f.kind) {
      case media::FieldKind::Text:
        Text(b.*f.text);
        break;
      case media::FieldKind::Authors:
        Own(media::JoinAuthors(b, ";"));
        break;
      case media::FieldKind::Flag:
        entries_.emplace_back().type = MYSQL_TYPE_TINY;
        entries_.back().flag = static_cast<signed char>(b.*f.flag ? 1 : 0);
        break;
      case media::FieldKind::Status:
        if (b.Status == media::ReadStatus::None) {
          Null();
        } else {
          Text(media::StatusWord(b.Status));
        }
        break;
      case media::FieldKind::Rating:
        if (b.Rating == 0) {
          Null();
        } else {
          Own(media::FormatRating(b.Rating));
        }
        break;
      case media::FieldKind::Number:
        if (b.*f.number == 0) {
          Null();
        } else {
          Int(b.*f.number);
        }
        break;
      case media::FieldKind::Date:
        Day(b.*f.date);
        break;
      case media::FieldKind::Tags:
      case media::FieldKind::Readings:
      case media::FieldKind::Loans:
        assert(false && "a list has no column");
        break;
    }
  }
  // A day as the server's DATE takes it, NULL when unknown.
  void Day(media::Date d) {
    if (d.Known()) {
      Own(media::FormatDate(d));
    } else {
      Null();
    }
  }
  void Flag(bool on) {
    entries_.emplace_back().type = MYSQL_TYPE_TINY;
    entries_.back().flag = static_cast<signed char>(on ? 1 : 0);
  }
  // A book's identifier, after its fields.
  void UID(std::string_view uid) { Text(uid); }
  void Text(std::string_view v) { entries_.emplace_back().text = v; }
  // A text made for this execution, kept here.
  void Own(std::string v) { Text(texts_.emplace_back(std::move(v))); }
  void Null() { entries_.emplace_back().type = MYSQL_TYPE_NULL; }
  void Int(std::int64_t v) {
    entries_.emplace_back().type = MYSQL_TYPE_LONGLONG;
    entries_.back().number = v;
  }

  [[nodiscard]] bool Bind(MYSQL_STMT* stmt) {
    binds_.assign(entries_.size(), MYSQL_BIND{});
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      MYSQL_BIND& b = binds_[i];
      b.buffer_type = e.type;
      switch (e.type) {
        case MYSQL_TYPE_TINY:
          b.buffer = &e.flag;
          break;
        case MYSQL_TYPE_LONGLONG:
          b.buffer = &e.number;
          break;
        case MYSQL_TYPE_NULL:
          break;
        default:
          // The client reads the bytes only; an empty text still needs an address.
          b.buffer = e.text.empty() ? kEmpty : const_cast<char*>(e.text.data());
          e.length = static_cast<unsigned long>(e.text.size());
          b.buffer_length = e.length;
          b.length = &e.length;
          break;
      }
    }
    return mysql_stmt_bind_param(stmt, binds_.data()) == 0;
  }

 private:
  struct Entry {
    enum_field_types type = MYSQL_TYPE_STRING;
    std::string_view text;
    unsigned long length = 0;
    signed char flag = 0;
    long long number = 0;
  };
  static inline char kEmpty[1] = {0};
  std::vector<Entry> entries_;
  // A deque keeps each text made here where it is while more are added: entries point into them.
  std::deque<std::string> texts_;
  std::vector<MYSQL_BIND> binds_;
};

MySQL::MySQL(ConnectionPtr connection, std::string tableName, std::string versionTable,
             std::string migrationsDirectory)
    : connection_(std::move(connection)),
      tableName_(std::move(tableName)),
      versionTable_(std::move(versionTable)),
      migrationsDirectory_(std::move(migrationsDirectory)),
      // Formed once each: every call reuses the statement prepared from its text.
      addBookStatement_("\n\t\tINSERT INTO " + tableName_ + "\n\t\t(\n\t\t\t" +
                        ColumnList(9, ",\n\t\t\t") + ", uid\n\t\t)\n\t\tVALUES\n\t\t(" +
                        Placeholders() + ", ?)"),
      updateFieldStatements_(UpdateFieldStatements(tableName_)),
      deleteBookStatement_("DELETE FROM " + tableName_ + " WHERE id = ?"),
      bookByIDStatement_(SelectBookStatement(tableName_, "id = ?")),
      bookByUIDStatement_(SelectBookStatement(tableName_, "uid = ?")),
      booksAfterStatement_(SelectBookStatement(tableName_, "id > ? ORDER BY id LIMIT ?")),
      updateChangedStatement_(UpdateChangedStatement(tableName_)),
      checkedFieldStatements_(CheckedFieldStatements(tableName_)),
      checkedChangedStatement_(CheckedChangedStatement(tableName_)),
      tagsInRangeStatement_(std::string("SELECT book, tag FROM ") + kTagsTable +
                            " WHERE book BETWEEN ? AND ? ORDER BY book, position"),
      readingsInRangeStatement_(std::string("SELECT book, started, finished FROM ") +
                                kReadingsTable +
                                " WHERE book BETWEEN ? AND ? ORDER BY book, position"),
      loansInRangeStatement_(std::string("SELECT book, borrower, lent, due, returned FROM ") +
                             kLoansTable + " WHERE book BETWEEN ? AND ? ORDER BY book, position"),
      booksInStatement_(
          SelectBookStatement(tableName_, "id IN " + IDPlaceholders() + " ORDER BY id")),
      tagsInStatement_(std::string("SELECT book, tag FROM ") + kTagsTable + " WHERE book IN " +
                       IDPlaceholders() + " ORDER BY book, position"),
      readingsInStatement_(std::string("SELECT book, started, finished FROM ") + kReadingsTable +
                           " WHERE book IN " + IDPlaceholders() + " ORDER BY book, position"),
      loansInStatement_(std::string("SELECT book, borrower, lent, due, returned FROM ") +
                        kLoansTable + " WHERE book IN " + IDPlaceholders() +
                        " ORDER BY book, position"),
      deleteTagsStatement_(std::string("DELETE FROM ") + kTagsTable + " WHERE book = ?"),
      deleteReadingsStatement_(std::string("DELETE FROM ") + kReadingsTable + " WHERE book = ?"),
      deleteLoansStatement_(std::string("DELETE FROM ") + kLoansTable + " WHERE book = ?"),
      bookForUpdateStatement_(SelectBookStatement(tableName_, "id = ? FOR UPDATE")),
      session_(NewBookUID()) {}

MySQL::~MySQL() = default;

Status MySQL::Connect() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  return connection_->Ready();
}

void MySQL::Disconnect() {
  if (HasConnection()) connection_->Disconnect();
}

void MySQL::SetWaitHook(const WaitHook& hook) {
  if (connection_) connection_->SetWaitHook(hook);
}

Result<std::unique_ptr<MySQL>> NewMySQLConnection(const std::string& user, const std::string& pass,
                                                  const std::string& host, const std::string& port,
                                                  const std::string& db,
                                                  const ConnectOptions& options) {
  auto connection = NewConnection(user, pass, host, port, db, options);
  if (!connection) return std::unexpected(connection.error());
  return std::make_unique<MySQL>(std::move(*connection), "books", "migrations", "migrations/mysql");
}

Result<MigrationName> parseMigrationFileName(std::string_view filename) {
  const auto dash = filename.find('-');
  const std::string_view number = filename.substr(0, dash);
  // A signed decimal number; a sign in front is allowed.
  std::string_view digits = number;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, magnitude);
  const bool allDigits = !digits.empty() && digits.front() >= '0' && digits.front() <= '9';
  if (!allDigits || ptr != end) {
    return Fail(
        fmt::format("parsing migration number \"{}\" of \"{}\": invalid syntax", number, filename));
  }
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (ec == std::errc::result_out_of_range || magnitude > limit) {
    return Fail(fmt::format("parsing migration number \"{}\" of \"{}\": value out of range", number,
                            filename));
  }
  if (dash == std::string_view::npos) {
    return Fail(fmt::format("migration file name \"{}\" has no \"-\" between its number and name",
                            filename));
  }
  const std::int64_t id =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  std::string_view name = filename.substr(dash + 1);
  if (name.ends_with(".sql")) name.remove_suffix(4);
  return MigrationName{id, std::string(name)};
}

namespace {

// How long a second instance waits for the first one's preparing or migrating.
constexpr long long kSchemaLockSeconds = 8;
// The server's longest lock name, in characters.
constexpr std::size_t kMaxLockName = 64;

// The lock's name for a database: "tomekit-schema-<database>", or the database's FNV-1a hash in
// its place when the name would be too long for the server.
std::string SchemaLockName(const std::string& db) {
  std::string name = "tomekit-schema-" + db;
  if (name.size() <= kMaxLockName) return name;
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : db) hash = (hash ^ c) * 1099511628211ULL;
  return fmt::format("tomekit-schema-{:016x}", hash);
}

// The server's named lock that serialises preparing and migrating between instances: taken with
// GET_LOCK on the store's connection and released with RELEASE_LOCK on the same one. The server
// drops the lock with its connection, so work under the lock checks Held after each statement:
// a statement that connected anew runs without it.
class SchemaLock {
 public:
  [[nodiscard]] static Result<SchemaLock> Take(Connection& c) {
    SchemaLock lock(c);
    // The server sends nothing while GET_LOCK waits, so the wait is made of shorter ones that
    // each end well inside the connection's read time-out.
    using Seconds = std::chrono::duration<double>;
    const Seconds step = Seconds(c.Timeout()) / 2;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kSchemaLockSeconds);
    for (;;) {
      const Seconds left = deadline - std::chrono::steady_clock::now();
      auto got = lock.call("SELECT GET_LOCK(?, ?)", std::min(left, step).count());
      // The connection's own errors, as the start-up reports them without the lock.
      if (!got) return std::unexpected(got.error());
      if (*got == 1) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        return Fail(fmt::format(
            "taking the schema lock: another instance held it for {} s (still preparing the "
            "database?)",
            kSchemaLockSeconds));
      }
    }
    lock.connects_ = c.Sessions();
    lock.held_ = true;
    return lock;
  }
  SchemaLock(SchemaLock&& other) noexcept
      : c_(other.c_),
        name_(std::move(other.name_)),
        connects_(other.connects_),
        held_(std::exchange(other.held_, false)) {}
  SchemaLock& operator=(SchemaLock&&) = delete;
  SchemaLock(const SchemaLock&) = delete;
  SchemaLock& operator=(const SchemaLock&) = delete;
  ~SchemaLock() {
    // On a new connection the lock is gone already; releasing there would do nothing.
    if (Held().has_value()) (void)call("SELECT RELEASE_LOCK(?)", std::nullopt);
  }

  // Fails once the connection that took the lock is gone, even if a new one has been made since.
  [[nodiscard]] Status Held() const {
    if (held_ && c_.Connected() && c_.Sessions() == connects_) return {};
    return Fail("the connection holding the schema lock was lost");
  }

 private:
  explicit SchemaLock(Connection& c) : c_(c), name_(SchemaLockName(c.Database())) {}

  // Runs text with the lock's name (and the wait in seconds, when given) as parameters; its one
  // column.
  Result<long long> call(const std::string& text, std::optional<double> wait) const {
    const Connection::StatementClock clock(c_);
    auto stmt = c_.Prepared(text);
    if (!stmt) return std::unexpected(stmt.error());
    unsigned long nameLength = 0;
    double seconds = wait.value_or(0);
    MYSQL_BIND params[2]{};
    params[0] = StringParam(name_, nameLength);
    params[1].buffer_type = MYSQL_TYPE_DOUBLE;
    params[1].buffer = &seconds;
    long long value = 0;
    my_bool isNull = 0;
    MYSQL_BIND result{};
    result.buffer_type = MYSQL_TYPE_LONGLONG;
    result.buffer = &value;
    result.is_null = &isNull;
    if (mysql_stmt_bind_param(*stmt, params) != 0 || c_.Execute(*stmt) != 0 ||
        mysql_stmt_bind_result(*stmt, &result) != 0) {
      return c_.Failure(*stmt);
    }
    const int fetched = mysql_stmt_fetch(*stmt);
    mysql_stmt_free_result(*stmt);
    if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED) return c_.Failure(*stmt);
    // NULL: the server could not take or release the lock (an error on its side).
    return isNull != 0 ? 0 : value;
  }

  Connection& c_;
  std::string name_;
  std::int64_t connects_ = 0;
  bool held_ = false;
};

}  // namespace

Status MySQL::PrepareDatabase() {
  if (!CanMigrate()) return Fail(std::string(kUninitialized));
  // A second instance started at the same time waits here, then finds the table made.
  auto lock = SchemaLock::Take(*connection_);
  if (!lock) return std::unexpected(lock.error());
  const std::string tablecheck =
      "SELECT count(*) AS count\n\t\tFROM information_schema.TABLES\n\t\tWHERE TABLE_NAME = '" +
      versionTable_ + "'\n\t\tAND TABLE_SCHEMA in (SELECT DATABASE());";
  const std::string tableschema = "CREATE TABLE " + versionTable_ +
                                  " (\n\t\tid INT NOT NULL,\n\t\tname VARCHAR(100) NOT NULL,\n\t\t"
                                  "datetime DATE,\n\t\tPRIMARY KEY (id))";
  // An error here is not reported: the creation below then reports what is wrong.
  const std::int64_t versionTableExists = connection_->QueryInt(tablecheck).value_or(0);
  if (auto held = lock->Held(); !held) return held;
  if (versionTableExists != 0) return {};
  if (auto made = connection_->Exec(tableschema); !made) return made;
  return lock->Held();
}

Result<std::int64_t> MySQL::GetLatestMigration() {
  if (!CanMigrate()) return Fail(std::string(kUninitialized));
  return connection_->QueryInt("SELECT COALESCE(MAX(id), 0) FROM " + versionTable_);
}

MigrationRun MySQL::RunMigrations() {
  return RunMigrations(EmbeddedMigrations());
}

MigrationRun MySQL::RunMigrations(const FileTree& tree) {
  if (!CanMigrate()) return {0, 0, Fail(std::string(kUninitialized))};
  const auto entries = tree.ReadDir(migrationsDirectory_);
  if (!entries) return {0, 0, std::unexpected(entries.error())};

  std::map<std::int64_t, Migration> migrations;
  for (const DirEntry& entry : *entries) {
    if (entry.Kind != EntryKind::File) continue;
    auto parsed = parseMigrationFileName(entry.Name);
    if (!parsed) return {0, 0, std::unexpected(parsed.error())};
    auto content = tree.ReadFile(migrationsDirectory_ + "/" + entry.Name);
    if (!content) {
      return {0, 0, std::unexpected(Error::Wrap("failure loading migration: ", content.error()))};
    }
    migrations[parsed->id] = Migration{parsed->id, std::move(parsed->name), std::move(*content)};
  }

  // Held from reading the latest number to the commit, so that no two instances run one migration.
  auto lock = SchemaLock::Take(*connection_);
  if (!lock) return {0, 0, std::unexpected(lock.error())};
  const auto latest = GetLatestMigration();
  if (!latest) return {0, 0, std::unexpected(latest.error())};
  if (auto held = lock->Held(); !held) return {0, 0, held};
  std::int64_t latestMigrationRan = *latest;
  // The number after latest, if a migration has it.
  const auto next = [&migrations](std::int64_t latest) {
    return latest == std::numeric_limits<std::int64_t>::max() ? migrations.end()
                                                              : migrations.find(latest + 1);
  };
  if (next(latestMigrationRan) == migrations.end()) return {latestMigrationRan, 0, {}};

  // Each migration in a transaction of its own, committed with its log row: a migration cut off
  // is not recorded, and the next start runs it again.
  std::int64_t migrationsRun = 0;
  for (auto it = next(latestMigrationRan); it != migrations.end(); it = next(latestMigrationRan)) {
    const Migration& m = it->second;
    if (auto ran = runMigration(m.content, m.id, m.name, [&lock] { return lock->Held(); }); !ran) {
      return {latestMigrationRan, migrationsRun, ran};
    }
    ++migrationsRun;
    latestMigrationRan = m.id;
  }
  return {latestMigrationRan, migrationsRun, {}};
}

Status MySQL::runMigration(const std::string& content, std::int64_t id, const std::string& name,
                           const std::function<Status()>& lockHeld) {
  Connection& c = *connection_;
  auto tx = Begin();
  if (!tx) return std::unexpected(tx.error());
  // Within the transaction a lost connection fails every statement rather than making a new one.
  if (auto held = lockHeld(); !held) return held;
  const auto inTransaction = [&c] {
    unsigned int status = 0;
    return c.Handle() != nullptr &&
           mariadb_get_infov(c.Handle(), MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
           (status & SERVER_STATUS_IN_TRANS) != 0;
  };
  for (const std::string& statement : SplitStatements(content)) {
    // A schema statement commits what came before it and ends the transaction: what follows it
    // goes into a new one, so that the last data statements commit with the log row.
    if (!inTransaction()) {
      if (auto begun = c.Begin(); !begun) return begun;
    }
    if (auto done = c.Exec(statement); !done) {
      // Run before, by a start cut off before the migration was recorded.
      const bool there = c.Handle() != nullptr && !c.Lost() && AlreadyDone(mysql_errno(c.Handle()));
      if (!there) return done;
    }
  }

  auto stmt = c.Prepared("INSERT INTO " + versionTable_ + " (id, name, datetime) VALUES (?, ?, ?)");
  if (!stmt) return std::unexpected(stmt.error());
  long long number = id;
  unsigned long nameLength = 0;
  // The day the migration ran, in UTC.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  MYSQL_TIME when{};
  when.year = static_cast<unsigned int>(utc.tm_year + 1900);
  when.month = static_cast<unsigned int>(utc.tm_mon + 1);
  when.day = static_cast<unsigned int>(utc.tm_mday);
  when.hour = static_cast<unsigned int>(utc.tm_hour);
  when.minute = static_cast<unsigned int>(utc.tm_min);
  when.second = static_cast<unsigned int>(utc.tm_sec);
  when.time_type = MYSQL_TIMESTAMP_DATETIME;
  MYSQL_BIND params[3]{};
  params[0].buffer_type = MYSQL_TYPE_LONGLONG;
  params[0].buffer = &number;
  params[1] = StringParam(name, nameLength);
  params[2].buffer_type = MYSQL_TYPE_DATETIME;
  params[2].buffer = &when;
  if (mysql_stmt_bind_param(*stmt, params) != 0 || mysql_stmt_execute(*stmt) != 0) {
    return c.Failure(*stmt);
  }
  return tx->Commit();
}

std::vector<std::string> SplitStatements(std::string_view sql) {
  std::vector<std::string> out;
  std::size_t start = 0;
  bool code = false;  // the part so far holds more than white space and comments
  const auto isSpace = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  };
  const auto finish = [&](std::size_t end) {
    if (code) {
      std::string_view part = sql.substr(start, end - start);
      while (!part.empty() && isSpace(part.front())) part.remove_prefix(1);
      while (!part.empty() && isSpace(part.back())) part.remove_suffix(1);
      out.emplace_back(part);
    }
    start = end + 1;
    code = false;
  };
  std::size_t i = 0;
  while (i < sql.size()) {
    const char ch = sql[i];
    const char after = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (ch == '\'' || ch == '"' || ch == '`') {
      // To the closing quote; a doubled one stands for itself, and in texts (not in names) a
      // backslash escapes the next character.
      code = true;
      for (++i; i < sql.size(); ++i) {
        if (ch != '`' && sql[i] == '\\') {
          ++i;
        } else if (sql[i] == ch) {
          if (i + 1 < sql.size() && sql[i + 1] == ch) {
            ++i;
          } else {
            break;
          }
        }
      }
      ++i;
    } else if (ch == '#' ||
               (ch == '-' && after == '-' && (i + 2 >= sql.size() || isSpace(sql[i + 2])))) {
      const auto eol = sql.find('\n', i);
      i = eol == std::string_view::npos ? sql.size() : eol + 1;
    } else if (ch == '/' && after == '*') {
      // A comment that the server runs ("/*! ... */", "/*M! ... */") is code.
      const std::string_view rest = sql.substr(i + 2);
      if (rest.starts_with('!') || rest.starts_with("M!")) code = true;
      const auto close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? sql.size() : close + 2;
    } else if (ch == ';') {
      finish(i);
      ++i;
    } else {
      if (!isSpace(ch)) code = true;
      ++i;
    }
  }
  finish(sql.size());
  return out;
}

bool AlreadyDone(unsigned int serverError) {
  switch (serverError) {
    case ER_TABLE_EXISTS_ERROR:      // 1050: CREATE TABLE
    case ER_DUP_FIELDNAME:           // 1060: ADD COLUMN
    case ER_DUP_KEYNAME:             // 1061: ADD INDEX, ADD UNIQUE KEY, CREATE INDEX
    case ER_CANT_DROP_FIELD_OR_KEY:  // 1091: DROP COLUMN, DROP INDEX
      return true;
    default:
      return false;
  }
}

Result<std::vector<media::Book>> MySQL::GetAllBooks() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  const std::string allBooksQuery =
      "SELECT\n\t\tid, " + ColumnList(8, ",\n\t\t") + "\n\tFROM " + tableName_ + " ORDER BY id";
  const auto kColumns = static_cast<unsigned int>(ColumnFields().size() + 1);
  Connection& c = *connection_;
  // Only a size hint, so that the collection is allocated once at its final size instead of
  // growing by doubling (which at the last step holds both the old and the new array). An error
  // here shows again, and is reported, at the query itself.
  const std::int64_t expected = c.QueryInt("SELECT COUNT(*) FROM " + tableName_).value_or(0);
  for (int attempt = 0;; ++attempt) {
    // The query has no values, so the text protocol is as safe as a prepared statement; it hands
    // each row over in place, and the rows are streamed rather than stored first.
    const Connection::StatementClock clock(c);
    if (auto ready = c.Ready(); !ready) return std::unexpected(ready.error());
    MYSQL* const h = c.Handle();
    if (c.Query(allBooksQuery) != 0) {
      auto failure = c.Failure();
      if (attempt == 0 && c.MayRetryRead()) continue;
      return failure;
    }
    ResultHandle rows(mysql_use_result(h));
    if (!rows) {
      auto failure = c.Failure();
      if (attempt == 0 && c.MayRetryRead()) continue;
      return failure;
    }
    if (mysql_num_fields(rows.get()) != kColumns) {
      return Fail(fmt::format("reading books: the query returned {} columns instead of {}",
                              mysql_num_fields(rows.get()), kColumns));
    }

    std::vector<media::Book> books;
    books.reserve(static_cast<std::size_t>(std::max<std::int64_t>(expected, 0)));
    while (MYSQL_ROW row = mysql_fetch_row(rows.get())) {
      const unsigned long* len = mysql_fetch_lengths(rows.get());
      media::Book& b = books.emplace_back();
      if (row[0] != nullptr) {
        const auto id = ParseInt64(std::string_view(row[0], len[0]));
        if (!id) return Fail("reading books: column \"id\": " + id.error().Message());
        b.ID = *id;
      }
      for (std::size_t i = 0; i < ColumnFields().size(); ++i) {
        if (auto read = ReadColumn(b, *ColumnFields()[i], row[i + 1], len[i + 1]); !read) {
          return std::unexpected(read.error());
        }
      }
    }
    // The end of the rows and a broken stream look alike to fetch; only the error code tells.
    if (mysql_errno(h) != 0) {
      Error e = ServerError(h);
      const unsigned int code = mysql_errno(h);
      rows.reset();  // before the handle may be closed
      c.NoteFailure(code);
      return std::unexpected(std::move(e));
    }
    rows.reset();
    if (!books.empty()) {
      if (auto lists = readLists(books.front().ID, books.back().ID, books); !lists) {
        return std::unexpected(lists.error());
      }
    }
    return books;
  }
}

Result<MySQL::Executed> MySQL::execute(const std::string& statement, Params& params) {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  Connection& c = *connection_;
  const Connection::StatementClock clock(c);
  lastCode_ = 0;
  const auto failed = [&](auto failure) {
    answerLost_ = c.Lost();
    // The server's own errors are numbered below the client's (2000 on).
    refused_ = !answerLost_ && lastCode_ != 0 && lastCode_ < CR_MIN_ERROR;
    return failure;
  };
  auto stmt = c.Prepared(statement);
  if (!stmt) return failed(std::unexpected(stmt.error()));
  if (!params.Bind(*stmt)) return failed(c.Failure(*stmt));
  // Never sent again on failure: the change may have been made before the connection broke.
  if (c.Execute(*stmt) != 0) {
    lastCode_ = mysql_stmt_errno(*stmt);
    return failed(c.Failure(*stmt));
  }
  const my_ulonglong affected = mysql_stmt_affected_rows(*stmt);
  if (affected == static_cast<my_ulonglong>(-1)) return failed(c.Failure(*stmt));
  answerLost_ = false;
  refused_ = false;
  return Executed{affected, static_cast<std::int64_t>(mysql_stmt_insert_id(*stmt))};
}

Result<std::optional<media::Book>> MySQL::selectBook(const std::string& statement, Params& params,
                                                     bool lists) {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  Connection& c = *connection_;
  const Connection::StatementClock clock(c);
  auto stmt = c.Prepared(statement);
  if (!stmt) return std::unexpected(stmt.error());
  if (!params.Bind(*stmt) || c.Execute(*stmt) != 0 || c.StoreResult(*stmt) != 0) {
    return c.Failure(*stmt);
  }
  // Every column as text: its length first, then its bytes, column by column.
  const std::size_t kColumns = ColumnFields().size() + 1;
  std::array<MYSQL_BIND, media::kFieldCount + 1> binds{};
  std::array<unsigned long, media::kFieldCount + 1> lengths{};
  std::array<my_bool, media::kFieldCount + 1> nulls{};
  for (std::size_t i = 0; i < kColumns; ++i) {
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
  }
  const auto done = [&](auto value) {
    mysql_stmt_free_result(*stmt);
    return value;
  };
  if (mysql_stmt_bind_result(*stmt, binds.data()) != 0) return done(c.Failure(*stmt));
  const int fetched = mysql_stmt_fetch(*stmt);
  if (fetched == MYSQL_NO_DATA) return done(Result<std::optional<media::Book>>(std::nullopt));
  if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED) return done(c.Failure(*stmt));
  std::array<std::string, media::kFieldCount + 1> values;
  for (std::size_t i = 0; i < kColumns; ++i) {
    if (nulls[i] != 0) continue;
    values[i].resize(lengths[i]);
    MYSQL_BIND column{};
    column.buffer_type = MYSQL_TYPE_STRING;
    column.buffer = values[i].data();
    column.buffer_length = lengths[i];
    if (lengths[i] > 0 &&
        mysql_stmt_fetch_column(*stmt, &column, static_cast<unsigned int>(i), 0) != 0) {
      return done(c.Failure(*stmt));
    }
  }
  media::Book b;
  const auto id = ParseInt64(values[0]);
  if (!id) return done(Fail("reading a book: column \"id\": " + id.error().Message()));
  b.ID = *id;
  for (std::size_t i = 0; i < ColumnFields().size(); ++i) {
    const char* value = nulls[i + 1] != 0 ? nullptr : values[i + 1].data();
    const auto length = static_cast<unsigned long>(values[i + 1].size());
    if (auto read = ReadColumn(b, *ColumnFields()[i], value, length); !read) {
      return done(std::unexpected(read.error()));
    }
  }
  mysql_stmt_free_result(*stmt);
  if (lists) {
    if (auto read = readLists(b.ID, b.ID, std::span(&b, 1)); !read) {
      return std::unexpected(read.error());
    }
  }
  return Result<std::optional<media::Book>>(std::move(b));
}

Result<std::int64_t> MySQL::CountBooks() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  return connection_->QueryInt("SELECT COUNT(*) FROM " + tableName_);
}

Result<std::optional<std::int64_t>> MySQL::EstimateBooks() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  Connection& c = *connection_;
  const Connection::StatementClock clock(c);
  auto stmt = c.Prepared(
      "SELECT TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = ?");
  if (!stmt) return std::unexpected(stmt.error());
  Params params(0);
  params.Text(tableName_);
  long long rows = 0;
  my_bool null = 0;
  MYSQL_BIND result{};
  result.buffer_type = MYSQL_TYPE_LONGLONG;
  result.buffer = &rows;
  result.is_null = &null;
  if (!params.Bind(*stmt) || c.Execute(*stmt) != 0 || mysql_stmt_bind_result(*stmt, &result) != 0 ||
      c.StoreResult(*stmt) != 0) {
    return c.Failure(*stmt);
  }
  const int fetched = mysql_stmt_fetch(*stmt);
  mysql_stmt_free_result(*stmt);
  if (fetched == MYSQL_NO_DATA || null != 0) return std::optional<std::int64_t>();
  if (fetched != 0) return c.Failure(*stmt);
  return std::optional<std::int64_t>(rows);
}

Result<std::size_t> MySQL::GetBooksAfter(std::int64_t after, std::size_t limit,
                                         std::vector<media::Book>& out) {
  const std::size_t first = out.size();
  Params params(0);
  params.Int(after);
  params.Int(static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
  const auto added = selectBooks(booksAfterStatement_, params, out);
  if (!added) return added;
  // The slice's tags, readings and loans with one statement each, by the range of its IDs.
  if (*added > 0) {
    const std::span<media::Book> slice(out.data() + first, *added);
    if (auto lists = readLists(slice.front().ID, slice.back().ID, slice); !lists) {
      return std::unexpected(lists.error());
    }
  }
  return added;
}

Result<std::size_t> MySQL::selectBooks(const std::string& statement,
                                       std::span<const QueryValue> values,
                                       std::vector<media::Book>& out) {
  Params params(0);
  for (const QueryValue& v : values) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      params.Int(*n);
    } else {
      params.Text(std::get<std::string>(v));
    }
  }
  return selectBooks(statement, params, out);
}

Result<std::size_t> MySQL::selectBooks(const std::string& statement, Params& params,
                                       std::vector<media::Book>& out) {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  Connection& c = *connection_;
  const Connection::StatementClock clock(c);
  auto stmt = c.Prepared(statement);
  if (!stmt) return std::unexpected(stmt.error());
  if (!params.Bind(*stmt) || c.Execute(*stmt) != 0 || c.StoreResult(*stmt) != 0) {
    return c.Failure(*stmt);
  }
  // Every column as text into a buffer of its own; a longer value is fetched apart.
  const std::size_t kColumns = ColumnFields().size() + 1;
  constexpr unsigned long kBuffer = 256;
  std::vector<char> buffers(kColumns * kBuffer);
  std::array<MYSQL_BIND, media::kFieldCount + 1> binds{};
  std::array<unsigned long, media::kFieldCount + 1> lengths{};
  std::array<my_bool, media::kFieldCount + 1> nulls{};
  for (std::size_t i = 0; i < kColumns; ++i) {
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = buffers.data() + i * kBuffer;
    binds[i].buffer_length = kBuffer;
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
  }
  const auto done = [&](auto value) {
    mysql_stmt_free_result(*stmt);
    return value;
  };
  if (mysql_stmt_bind_result(*stmt, binds.data()) != 0) return done(c.Failure(*stmt));
  std::array<std::string, media::kFieldCount + 1> longer;
  std::size_t added = 0;
  for (;;) {
    const int fetched = mysql_stmt_fetch(*stmt);
    if (fetched == MYSQL_NO_DATA) break;
    if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED) return done(c.Failure(*stmt));
    const auto value = [&](std::size_t i) -> std::string_view {
      if (nulls[i] != 0) return {};
      if (lengths[i] <= kBuffer) return {buffers.data() + i * kBuffer, lengths[i]};
      longer[i].resize(lengths[i]);
      MYSQL_BIND column{};
      column.buffer_type = MYSQL_TYPE_STRING;
      column.buffer = longer[i].data();
      column.buffer_length = lengths[i];
      if (mysql_stmt_fetch_column(*stmt, &column, static_cast<unsigned int>(i), 0) != 0) {
        longer[i].clear();  // reported below, as the fetch that failed
        return {};
      }
      return longer[i];
    };
    media::Book& b = out.emplace_back();
    ++added;
    const auto id = ParseInt64(value(0));
    if (!id) return done(Fail("reading books: column \"id\": " + id.error().Message()));
    b.ID = *id;
    for (std::size_t i = 0; i < ColumnFields().size(); ++i) {
      const std::string_view v = value(i + 1);
      if (nulls[i + 1] == 0 && v.size() != lengths[i + 1]) return done(c.Failure(*stmt));
      const char* text = nulls[i + 1] != 0 ? nullptr : v.data();
      if (auto read = ReadColumn(b, *ColumnFields()[i], text, lengths[i + 1]); !read) {
        return done(std::unexpected(read.error()));
      }
    }
  }
  mysql_stmt_free_result(*stmt);
  return Result<std::size_t>(added);
}

Result<std::vector<std::int64_t>> MySQL::selectNumbers(const std::string& statement,
                                                       std::span<const QueryValue> values) {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  Connection& c = *connection_;
  const Connection::StatementClock clock(c);
  auto stmt = c.Prepared(statement);
  if (!stmt) return std::unexpected(stmt.error());
  Params params(0);
  for (const QueryValue& v : values) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      params.Int(*n);
    } else {
      params.Text(std::get<std::string>(v));
    }
  }
  long long n = 0;
  my_bool null = 0;
  MYSQL_BIND result{};
  result.buffer_type = MYSQL_TYPE_LONGLONG;
  result.buffer = &n;
  result.is_null = &null;
  if (!params.Bind(*stmt) || c.Execute(*stmt) != 0 || mysql_stmt_bind_result(*stmt, &result) != 0 ||
      c.StoreResult(*stmt) != 0) {
    return c.Failure(*stmt);
  }
  std::vector<std::int64_t> out;
  out.reserve(mysql_stmt_num_rows(*stmt));
  for (;;) {
    const int fetched = mysql_stmt_fetch(*stmt);
    if (fetched == MYSQL_NO_DATA) break;
    if (fetched != 0) {
      auto failure = c.Failure(*stmt);
      mysql_stmt_free_result(*stmt);
      return failure;
    }
    out.push_back(null != 0 ? 0 : n);
  }
  mysql_stmt_free_result(*stmt);
  return out;
}

Status MySQL::readLists(std::int64_t first, std::int64_t last, std::span<media::Book> books) {
  const std::array<std::int64_t, 2> range{first, last};
  return readLists(
      books, {tagsInRangeStatement_, readingsInRangeStatement_, loansInRangeStatement_}, range);
}

namespace {

// A DATE column read: NULL, and a zero date (another client's), are an unknown day.
media::Date DayOf(const MYSQL_TIME& t, my_bool null) {
  if (null != 0 || !media::RealDay(static_cast<int>(t.year), static_cast<int>(t.month),
                                   static_cast<int>(t.day))) {
    return media::Date{};
  }
  return media::Date{static_cast<std::int16_t>(t.year), static_cast<std::int8_t>(t.month),
                     static_cast<std::int8_t>(t.day)};
}

}  // namespace

Status MySQL::readLists(std::span<media::Book> books, const ListStatements& statements,
                        std::span<const std::int64_t> values) {
  assert(std::ranges::is_sorted(books, {}, &media::Book::ID));
  Connection& c = *connection_;
  const Connection::StatementClock clock(c);
  // Rows come in the books' order: each one's book is found by walking on from the last one's.
  std::size_t at = 0;
  const auto bookOf = [&](std::int64_t id) -> media::Book* {
    while (at < books.size() && books[at].ID < id) ++at;
    return at < books.size() && books[at].ID == id ? &books[at] : nullptr;
  };
  const auto run = [&](const std::string& statement, std::span<MYSQL_BIND> binds,
                       const std::function<Status(MYSQL_STMT*, int)>& row) -> Status {
    auto stmt = c.Prepared(statement);
    if (!stmt) return std::unexpected(stmt.error());
    Params params(0);
    for (const std::int64_t v : values) params.Int(v);
    if (!params.Bind(*stmt) || c.Execute(*stmt) != 0 ||
        mysql_stmt_bind_result(*stmt, binds.data()) != 0 || c.StoreResult(*stmt) != 0) {
      return c.Failure(*stmt);
    }
    Status status;
    for (;;) {
      const int fetched = mysql_stmt_fetch(*stmt);
      if (fetched == MYSQL_NO_DATA) break;
      if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED) {
        status = c.Failure(*stmt);
        break;
      }
      if (status = row(*stmt, fetched); !status) break;
    }
    mysql_stmt_free_result(*stmt);
    return status;
  };

  long long book = 0;
  constexpr unsigned long kBuffer = 1024;  // 255 characters of up to four bytes
  std::array<char, kBuffer> buffer{};
  unsigned long length = 0;
  std::array<MYSQL_BIND, 3> binds{};
  binds[0].buffer_type = MYSQL_TYPE_LONGLONG;
  binds[0].buffer = &book;
  binds[1].buffer_type = MYSQL_TYPE_STRING;
  binds[1].buffer = buffer.data();
  binds[1].buffer_length = kBuffer;
  binds[1].length = &length;
  std::string longer;
  const auto tag = [&](MYSQL_STMT* stmt, int fetched) -> Status {
    media::Book* b = bookOf(book);
    if (b == nullptr) return {};  // a book added after its slice was read
    if (fetched == MYSQL_DATA_TRUNCATED) {
      longer.resize(length);
      MYSQL_BIND column{};
      column.buffer_type = MYSQL_TYPE_STRING;
      column.buffer = longer.data();
      column.buffer_length = length;
      if (mysql_stmt_fetch_column(stmt, &column, 1, 0) != 0) return c.Failure(stmt);
      b->Tags.push_back(longer);
    } else {
      b->Tags.emplace_back(buffer.data(), length);
    }
    return {};
  };
  if (auto read = run(statements.tags, std::span(binds.data(), 2), tag); !read) return read;

  at = 0;
  std::array<MYSQL_TIME, 2> days{};
  std::array<my_bool, 2> nulls{};
  for (std::size_t i = 0; i < 2; ++i) {
    binds[i + 1] = MYSQL_BIND{};
    binds[i + 1].buffer_type = MYSQL_TYPE_DATE;
    binds[i + 1].buffer = &days[i];
    binds[i + 1].is_null = &nulls[i];
  }
  const auto day = [&](std::size_t i) { return DayOf(days[i], nulls[i]); };
  const auto reading = [&](MYSQL_STMT* /*stmt*/, int /*fetched*/) -> Status {
    if (media::Book* b = bookOf(book); b != nullptr) b->Readings.push_back({day(0), day(1)});
    return {};
  };
  if (auto read = run(statements.readings, binds, reading); !read) return read;

  at = 0;
  std::array<MYSQL_BIND, 5> loanBinds{};
  loanBinds[0] = binds[0];
  loanBinds[1].buffer_type = MYSQL_TYPE_STRING;
  loanBinds[1].buffer = buffer.data();
  loanBinds[1].buffer_length = kBuffer;
  loanBinds[1].length = &length;
  std::array<MYSQL_TIME, 3> loanDays{};
  std::array<my_bool, 3> loanNulls{};
  for (std::size_t i = 0; i < 3; ++i) {
    loanBinds[i + 2].buffer_type = MYSQL_TYPE_DATE;
    loanBinds[i + 2].buffer = &loanDays[i];
    loanBinds[i + 2].is_null = &loanNulls[i];
  }
  const auto loanDay = [&](std::size_t i) { return DayOf(loanDays[i], loanNulls[i]); };
  const auto loan = [&](MYSQL_STMT* stmt, int fetched) -> Status {
    media::Book* b = bookOf(book);
    if (b == nullptr) return {};
    media::Loan& l = b->Loans.emplace_back();
    if (fetched == MYSQL_DATA_TRUNCATED && length > kBuffer) {
      l.Borrower.resize(length);
      MYSQL_BIND column{};
      column.buffer_type = MYSQL_TYPE_STRING;
      column.buffer = l.Borrower.data();
      column.buffer_length = length;
      if (mysql_stmt_fetch_column(stmt, &column, 1, 0) != 0) return c.Failure(stmt);
    } else {
      l.Borrower.assign(buffer.data(), length);
    }
    l.Lent = loanDay(0);
    l.Due = loanDay(1);
    l.Returned = loanDay(2);
    return {};
  };
  return run(statements.loans, loanBinds, loan);
}

Result<std::optional<media::Book>> MySQL::GetBook(std::int64_t id) {
  Params params(0);
  params.Int(id);
  return selectBook(bookByIDStatement_, params);
}

Result<std::optional<media::Book>> MySQL::FindBookByUID(std::string_view uid) {
  Params params(0);
  params.UID(uid);
  return selectBook(bookByUIDStatement_, params);
}

Result<bool> MySQL::held(std::string_view uid) {
  auto found = FindBookByUID(uid);
  if (!found) return std::unexpected(found.error());
  return found->has_value();
}

Result<std::int64_t> MySQL::AddBook(const media::Book& b) {
  return AddBookWithUID(b, NewBookUID());
}

Result<std::int64_t> MySQL::AddBookWithUID(const media::Book& b, std::string_view uid) {
  startWrite();
  if (auto loans = CheckLoans(b); !loans) return std::unexpected(refuse(loans.error()));
  // The book, its lists and its log row are stored together or not at all.
  auto begun = join();
  if (!begun) return std::unexpected(begun.error());
  std::optional<Transaction>& tx = *begun;
  const bool opened = openOwn(changelog::ChangeKind::Add);
  const auto added = [&]() -> Result<std::int64_t> {
    Params params(1);
    params.Book(b);
    params.UID(uid);
    const auto done = execute(addBookStatement_, params);
    // uid is the only unique key besides the ID, which is not sent: the book is there already
    // (with its lists and its log row, committed with it).
    if (!done && lastCode_ == ER_DUP_ENTRY) {
      tx.reset();
      auto found = FindBookByUID(uid);
      if (found && *found) return (*found)->ID;
    }
    if (!done) return std::unexpected(done.error());
    if (done->affected != 1) {
      return Fail(fmt::format("unexpectedly updated more than one row: {}", done->affected));
    }
    const std::int64_t id = done->insertID;
    if (HasLists(b)) {
      if (auto stored = insertLists(std::span(&b, 1), std::span(&id, 1)); !stored) {
        return std::unexpected(stored.error());
      }
    }
    const LogEntry row{.op = changelog::Op::Add, .book = id, .after = changelog::EncodeBook(b)};
    if (auto logged = writeLog(std::span(&row, 1)); !logged) {
      return std::unexpected(logged.error());
    }
    if (tx) {
      if (auto done = commit(*tx); !done) return std::unexpected(done.error());
      committed();
    }
    return id;
  }();
  if (opened) CloseGroup();
  return added;
}

Error MySQL::refuse(Error e) {
  answerLost_ = false;
  refused_ = true;
  return e;
}

Result<std::optional<MySQL::Transaction>> MySQL::join() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  if (connection_->InTransaction()) return std::optional<Transaction>();
  auto tx = Begin();
  if (!tx) return std::unexpected(tx.error());
  return std::optional<Transaction>(std::move(*tx));
}

Status MySQL::commit(Transaction& tx) {
  auto committed = tx.Commit();
  if (!committed) {
    // Whether the server committed before the answer was lost is not known.
    answerLost_ = connection_->Lost();
    refused_ = false;
  }
  return committed;
}

Status MySQL::UpdateBook(const media::Book& before, const media::Book& after) {
  assert(before.ID == after.ID);
  startWrite();
  if (auto loans = CheckLoans(after); !loans) return std::unexpected(refuse(loans.error()));
  // The check, the columns, the lists and the log rows: all of them or none.
  auto tx = join();
  if (!tx) return std::unexpected(tx.error());
  const bool opened = openOwn(changelog::ChangeKind::Edit);
  std::vector<LogEntry> rows;
  Status s = checkedUpdate(before, after, rows);
  if (s) s = writeLog(rows);
  if (s && *tx) {
    s = commit(**tx);
    if (s) committed();
  }
  if (opened) CloseGroup();
  return s;
}

Status MySQL::checkedUpdate(const media::Book& before, const media::Book& after,
                            std::vector<LogEntry>& rows) {
  std::vector<std::size_t> changed;
  bool listsChanged = false;
  for (std::size_t i = 0; i < media::kFieldCount; ++i) {
    const media::Field& f = media::kFields[i];
    if (!FieldChanged(before, after, f)) continue;
    changed.push_back(i);
    if (InListTable(f)) listsChanged = true;
  }
  const auto log = [&](const media::Book& was) {
    for (const std::size_t i : changed) {
      const media::Field& f = media::kFields[i];
      rows.push_back({.op = changelog::Op::Edit,
                      .book = after.ID,
                      .field = std::string(f.csv),
                      .before = media::EditValue(was, f),
                      .after = media::EditValue(after, f)});
    }
  };
  if (!changed.empty() && !listsChanged) {
    // One round trip where the row still holds before's values as the server stores them; the
    // UPDATE holds the row to the commit as the read below would.
    auto written = checkedWrite(before, after, changed);
    if (!written) return std::unexpected(written.error());
    if (*written) {
      log(before);
      return {};
    }
    // No row matched: the book is gone, was changed elsewhere, or the server keeps a value in a
    // form of its own; the book as held tells which.
  }
  // The book's row, held to the commit: a save elsewhere waits for this one and then finds the
  // value it read gone.
  auto held = lockBook(after.ID, listsChanged);
  if (!held) return std::unexpected(held.error());
  if (!*held) return std::unexpected(NoSuchBook(after.ID));
  const media::Book& now = **held;
  for (const std::size_t i : changed) {
    const media::Field& f = media::kFields[i];
    // Compared as the program reads the server's form of a value.
    if (!StillHolds(now, before, f)) {
      conflicted_ = true;
      return Fail(fmt::format("{} was changed elsewhere", f.label));
    }
  }
  std::vector<std::size_t> columns;
  for (const std::size_t i : changed) {
    if (!InListTable(media::kFields[i])) columns.push_back(i);
  }
  if (columns.size() == 1) {
    Params params(1);
    params.Field(after, media::kFields[columns[0]]);
    params.Int(after.ID);
    const auto done = execute(updateFieldStatements_[columns[0]], params);
    if (!done) return std::unexpected(done.error());
  } else if (columns.size() > 1) {
    Params params(1);
    for (const media::Field* f : ColumnFields()) {
      const bool write = FieldChanged(before, after, *f);
      params.Flag(write);
      if (write) {
        params.Field(after, *f);
      } else {
        params.Null();
      }
    }
    params.Int(after.ID);
    const auto done = execute(updateChangedStatement_, params);
    if (!done) return std::unexpected(done.error());
  }
  if (listsChanged) {
    if (auto replaced = replaceLists(before, after); !replaced) return replaced;
  }
  log(now);
  return {};
}

Result<bool> MySQL::checkedWrite(const media::Book& before, const media::Book& after,
                                 std::span<const std::size_t> changed) {
  assert(!changed.empty());
  assert(
      std::ranges::none_of(changed, [](std::size_t i) { return InListTable(media::kFields[i]); }));
  Params params(2);
  const std::string* statement = &checkedChangedStatement_;
  if (changed.size() == 1) {
    const media::Field& f = media::kFields[changed[0]];
    params.Field(after, f);
    params.Int(after.ID);
    params.Field(before, f);
    statement = &checkedFieldStatements_[changed[0]];
  } else {
    // Each column's flag and value: after's for the SET, before's for the check.
    const auto values = [&](const media::Book& b) {
      for (const media::Field* f : ColumnFields()) {
        const bool write = FieldChanged(before, after, *f);
        params.Flag(write);
        if (write) {
          params.Field(b, *f);
        } else {
          params.Null();
        }
      }
    };
    values(after);
    params.Int(after.ID);
    values(before);
  }
  const auto done = execute(*statement, params);
  if (!done) return std::unexpected(done.error());
  // The rows matched (CLIENT_FOUND_ROWS), by the primary key: one or none.
  return done->affected == 1;
}

Status MySQL::replaceLists(const media::Book& before, const media::Book& after) {
  const bool tags = before.Tags != after.Tags;
  const bool readings = before.Readings != after.Readings;
  const bool loans = before.Loans != after.Loans;
  for (const auto& [replace, statement] :
       {std::pair(tags, &deleteTagsStatement_), std::pair(readings, &deleteReadingsStatement_),
        std::pair(loans, &deleteLoansStatement_)}) {
    if (!replace) continue;
    Params params(0);
    params.Int(after.ID);
    if (auto deleted = execute(*statement, params); !deleted) {
      return std::unexpected(deleted.error());
    }
  }
  return insertLists(std::span(&after, 1), std::span(&after.ID, 1), tags, readings, loans);
}

Status MySQL::insertLists(std::span<const media::Book> books, std::span<const std::int64_t> ids,
                          bool tags, bool readings, bool loans) {
  assert(books.size() == ids.size());
  struct Row {
    std::size_t book;
    std::size_t position;
  };
  std::vector<Row> rows;
  const auto insert = [&](const char* table, std::string_view columns, std::size_t values,
                          const auto& count, const auto& add) -> Status {
    rows.clear();
    for (std::size_t i = 0; i < books.size(); ++i) {
      for (std::size_t p = 0; p < count(books[i]); ++p) rows.push_back({i, p});
    }
    // The largest power of two of rows that is left, up to kListRows: few texts to prepare.
    for (std::size_t next = 0; next < rows.size();) {
      const std::size_t n = std::bit_floor(std::min(rows.size() - next, kListRows));
      Params params(0);
      for (std::size_t k = next; k < next + n; ++k) {
        params.Int(ids[rows[k].book]);
        params.Int(static_cast<std::int64_t>(rows[k].position));
        add(params, books[rows[k].book], rows[k].position);
      }
      const auto done = execute(InsertRowsStatement(table, columns, values, n), params);
      if (!done) return std::unexpected(done.error());
      if (done->affected != n) {
        return Fail(
            fmt::format("the insert into {} stored {} rows of {}", table, done->affected, n));
      }
      next += n;
    }
    return {};
  };
  if (tags) {
    const auto count = [](const media::Book& b) { return b.Tags.size(); };
    const auto add = [](Params& p, const media::Book& b, std::size_t i) { p.Text(b.Tags[i]); };
    if (auto done = insert(kTagsTable, "book, position, tag", 3, count, add); !done) return done;
  }
  if (readings) {
    const auto count = [](const media::Book& b) { return b.Readings.size(); };
    const auto add = [](Params& p, const media::Book& b, std::size_t i) {
      p.Day(b.Readings[i].Started);
      p.Day(b.Readings[i].Finished);
    };
    if (auto done = insert(kReadingsTable, "book, position, started, finished", 4, count, add);
        !done) {
      return done;
    }
  }
  if (loans) {
    const auto count = [](const media::Book& b) { return b.Loans.size(); };
    const auto add = [](Params& p, const media::Book& b, std::size_t i) {
      const media::Loan& l = b.Loans[i];
      p.Text(l.Borrower);
      p.Day(l.Lent);
      p.Day(l.Due);
      p.Day(l.Returned);
    };
    if (auto done =
            insert(kLoansTable, "book, position, borrower, lent, due, returned", 6, count, add);
        !done) {
      return done;
    }
  }
  return {};
}

Status MySQL::UpdateBooks(std::span<const std::pair<media::Book, media::Book>> changes,
                          BatchResult& result, const BatchProgress& progress) {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  const bool opened = openOwn(changelog::ChangeKind::Update);
  const auto run = [&]() -> Status {
    for (std::size_t next = 0; next < changes.size();) {
      if (progress && next > 0 && !progress(next)) {
        result.cancelled = true;
        return {};
      }
      const std::size_t end = std::min(changes.size(), next + kUpdateRows);
      const std::size_t refusedBefore = result.refused.size();
      bool oneByOne = false;
      {
        auto tx = Begin();
        if (!tx) return std::unexpected(tx.error());
        std::vector<LogEntry> rows;
        std::size_t saved = 0;
        for (std::size_t i = next; i < end && !oneByOne; ++i) {
          startWrite();
          if (auto done = checkedUpdate(changes[i].first, changes[i].second, rows); !done) {
            // The transaction went with the connection: nothing of the batch was saved.
            if (connection_->Lost()) return done;
            if (conflicted_) {
              // Nothing of that book was written: the others go on.
              result.refused.emplace_back(i, std::move(done.error()));
              continue;
            }
            oneByOne = true;
            continue;
          }
          ++saved;
        }
        if (!oneByOne) {
          if (auto logged = writeLog(rows); !logged) return logged;
          if (auto done = commit(*tx); !done) return done;
          committed();
          result.stored += saved;
          next = end;
          continue;
        }
      }
      // Rolled back: each edit on its own tells which ones the server refuses.
      result.refused.erase(result.refused.begin() + static_cast<std::ptrdiff_t>(refusedBefore),
                           result.refused.end());
      for (std::size_t i = next; i < end; ++i) {
        if (Status s = UpdateBook(changes[i].first, changes[i].second); !s) {
          if (!Refused() && !Conflicted()) return s;
          result.refused.emplace_back(i, std::move(s.error()));
          continue;
        }
        ++result.stored;
      }
      next = end;
    }
    return {};
  };
  Status s = run();
  if (opened) CloseGroup();
  return s;
}

Status MySQL::DeleteBook(std::int64_t id) {
  return deleteBook(id, nullptr);
}

Status MySQL::DeleteShownBook(const media::Book& shown) {
  return deleteBook(shown.ID, &shown);
}

Status MySQL::deleteBook(std::int64_t id, const media::Book* shown) {
  startWrite();
  auto tx = join();
  if (!tx) return std::unexpected(tx.error());
  const bool opened = openOwn(changelog::ChangeKind::Delete);
  const auto run = [&]() -> Status {
    // The book as held, lists and all: the log keeps it whole, for an undo to put it back.
    auto held = lockBook(id, true);
    if (!held) return std::unexpected(held.error());
    if (!*held) return std::unexpected(NoSuchBook(id));
    if (shown != nullptr && !SameBook(**held, *shown)) {
      conflicted_ = true;
      return Fail(fmt::format("\"{}\" was changed elsewhere", (*held)->Title));
    }
    Params params(0);
    params.Int(id);
    const auto done = execute(deleteBookStatement_, params);
    if (!done) return std::unexpected(done.error());
    if (done->affected == 0) return std::unexpected(NoSuchBook(id));
    const LogEntry row{
        .op = changelog::Op::Delete, .book = id, .before = changelog::EncodeBook(**held)};
    if (auto logged = writeLog(std::span(&row, 1)); !logged) return logged;
    if (*tx) {
      if (auto c = commit(**tx); !c) return c;
      committed();
    }
    return {};
  };
  Status s = run();
  if (opened) CloseGroup();
  return s;
}

std::string MySQL::insertStatement(std::size_t rows) const {
  if (rows == 1) return addBookStatement_;
  std::string sql = "INSERT INTO " + tableName_ + " (" + ColumnList(0, "") + ", uid) VALUES ";
  const std::string one = "(" + Placeholders() + ", ?)";
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ", ";
    sql += one;
  }
  return sql;
}

Status MySQL::insertBatch(std::span<const media::Book> books, std::span<const std::string> uids,
                          std::size_t from, std::size_t n, BatchResult& result) {
  const auto each = [&]() -> Status {
    for (std::size_t i = 0; i < n; ++i) {
      if (auto one = insertBatch(books, uids, from + i, 1, result); !one) return one;
    }
    return {};
  };
  const std::span<const media::Book> batch = books.subspan(from, n);
  const bool lists = std::ranges::any_of(batch, HasLists);
  // Tags, readings and loans go by their book's ID: where a statement's IDs cannot be told, each
  // book goes alone, with the ID the server reports for it.
  if (lists && n > 1 && !idSeries_.known) return each();
  // A book is stored with its lists or not at all: what the batch stored is undone to here when
  // the server refuses a list's row.
  const auto undo = [&] { return connection_->Exec("ROLLBACK TO SAVEPOINT tomekit_batch"); };
  if (lists) {
    if (auto saved = connection_->Exec("SAVEPOINT tomekit_batch"); !saved) return saved;
  }
  Params params(n);
  // The first row of each statement carries its identifier, enough for AddBooks to tell whether a
  // transaction was committed; the others go without, which spares the server most of the work
  // of its unique index.
  for (std::size_t i = 0; i < n; ++i) {
    params.Book(books[from + i]);
    if (i == 0) {
      params.UID(uids[from]);
    } else {
      params.Null();
    }
  }
  const auto done = execute(insertStatement(n), params);
  if (done && done->affected == n) {
    // One statement's rows take consecutive values of the server's series, from the first row's
    // ID (which the server reports exactly). A first ID outside the series means the numbering
    // is not the one read: the rows' IDs are then guesses, and the table must be read again.
    if (n > 1 && !inSeries(done->insertID)) {
      if (lists) {
        if (auto undone = undo(); !undone) return undone;
        return each();
      }
      result.idsKnown = false;
    }
    std::vector<std::int64_t> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
      ids[i] = done->insertID + static_cast<std::int64_t>(i) * idSeries_.increment;
    }
    if (lists) {
      if (auto stored = insertLists(batch, ids); !stored) {
        if (connection_->Lost()) return stored;
        if (auto undone = undo(); !undone) return undone;
        if (n > 1) return each();
        result.refused.emplace_back(from, stored.error());
        return {};
      }
    }
    std::ranges::copy(ids, result.ids.begin() + static_cast<std::ptrdiff_t>(from));
    result.stored += n;
    return {};
  }
  if (done) return Fail(fmt::format("the insert stored {} rows of {}", done->affected, n));
  // A lost connection takes the transaction with it: nothing more of the batch can be stored.
  if (connection_->Lost()) return std::unexpected(done.error());
  if (n == 1) {
    result.refused.emplace_back(from, done.error());
    return {};
  }
  // A refused statement stores none of its rows; each one on its own finds the rows at fault.
  return each();
}

Status MySQL::AddBooks(std::span<const media::Book> books, BatchResult& result,
                       const BatchProgress& progress) {
  result = BatchResult{};
  result.ids.assign(books.size(), 0);
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  const bool opened = openOwn(changelog::ChangeKind::Import);
  Status s = addBooks(books, result, progress);
  if (opened) CloseGroup();
  return s;
}

Status MySQL::addBooks(std::span<const media::Book> books, BatchResult& result,
                       const BatchProgress& progress) {
  result.idsKnown = idSeries().known;
  // The books' identifiers, by which a transaction whose COMMIT lost its answer is looked for.
  const std::vector<std::string> uids = NewBookUIDs(books.size());
  std::size_t next = 0;
  while (next < books.size()) {
    if (progress && !progress(next)) {
      result.cancelled = true;
      return {};
    }
    auto tx = Begin();
    if (!tx) return std::unexpected(tx.error());
    // The transaction may have begun on a new connection.
    if (!idSeries().known) result.idsKnown = false;
    const std::size_t start = next;
    const std::size_t end = std::min(books.size(), next + kCommitRows);
    const std::size_t storedBefore = result.stored;
    const std::size_t refusedBefore = result.refused.size();
    // What the transaction held is not stored when it fails.
    const auto undo = [&] {
      std::fill(result.ids.begin() + static_cast<std::ptrdiff_t>(start),
                result.ids.begin() + static_cast<std::ptrdiff_t>(end), 0);
      result.stored = storedBefore;
      result.refused.erase(result.refused.begin() + static_cast<std::ptrdiff_t>(refusedBefore),
                           result.refused.end());
    };
    while (next < end) {
      // The largest power of two of rows that fits: few statement texts to prepare.
      std::size_t n = 1;
      std::size_t bytes = 0;
      for (std::size_t i = next; i < end && i - next < kBatchRows; ++i) {
        for (const media::Field& f : media::kFields) {
          if (f.kind == media::FieldKind::Text) bytes += (books[i].*f.text).size();
        }
        for (const std::string& a : books[i].Authors) bytes += a.size() + 1;
        if (bytes > kBatchBytes) break;
        if (std::has_single_bit(i - next + 1)) n = i - next + 1;
      }
      if (auto done = insertBatch(books, uids, next, n, result); !done) {
        undo();
        return done;
      }
      next += n;
    }
    // One row for the batch, listing the books it stored: committed with them or not at all.
    std::vector<std::int64_t> stored;
    for (std::size_t i = start; i < end; ++i) {
      if (result.ids[i] != 0) stored.push_back(result.ids[i]);
    }
    if (!stored.empty()) {
      std::ranges::sort(stored);
      const LogEntry row{
          .op = changelog::Op::Add, .book = stored.front(), .books = changelog::FormatIds(stored)};
      if (auto logged = writeLog(std::span(&row, 1)); !logged) {
        undo();
        return logged;
      }
    }
    if (auto done = tx->Commit(); done) {
      committed();
    } else {
      // The server may have committed before the answer was lost: the first book the
      // transaction stored tells (the first stored row of a statement carries its identifier),
      // looked for on a new connection.
      const auto first = std::find_if(result.ids.begin() + static_cast<std::ptrdiff_t>(start),
                                      result.ids.begin() + static_cast<std::ptrdiff_t>(end),
                                      [](std::int64_t id) { return id != 0; });
      if (!connection_->Lost() || first == result.ids.begin() + static_cast<std::ptrdiff_t>(end)) {
        undo();
        return done;
      }
      const auto there = held(uids[static_cast<std::size_t>(first - result.ids.begin())]);
      if (!there) {
        undo();
        return Fail(fmt::format(
            "{}; whether the last {} books were stored is not known ({}): they show at the next "
            "start if they were",
            done.error().Message(), result.stored - storedBefore, there.error().Message()));
      }
      if (!*there) {
        undo();
        return done;
      }
      // Committed after all, its log row with it: the import goes on.
      committed();
    }
  }
  if (progress) (void)progress(books.size());
  return {};
}

const MySQL::IdSeries& MySQL::idSeries() {
  Connection& c = *connection_;
  if (idSeries_.connects == c.Sessions() && c.Connected()) return idSeries_;
  idSeries_ = IdSeries{};
  // Consecutive values within one statement hold unless the server interleaves statements
  // ("interleaved" lock mode 2, which every multi-primary cluster uses).
  const auto lockMode = c.QueryInt("SELECT @@innodb_autoinc_lock_mode");
  const auto increment = c.QueryInt("SELECT @@auto_increment_increment");
  const auto offset = c.QueryInt("SELECT @@auto_increment_offset");
  idSeries_.connects = c.Sessions();
  if (!lockMode || !increment || !offset) return idSeries_;
  idSeries_.increment = std::max<std::int64_t>(*increment, 1);
  idSeries_.offset = *offset;
  // An offset above the increment is ignored by the server, which then numbers in a way of its
  // own: the series is not known.
  idSeries_.known = *lockMode != 2 && *increment >= 1 && *offset >= 1 && *offset <= *increment;
  return idSeries_;
}

bool MySQL::inSeries(std::int64_t id) const {
  return id >= idSeries_.offset && (id - idSeries_.offset) % idSeries_.increment == 0;
}

Result<MySQL::Transaction> MySQL::Begin() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  // A first row of a transaction that did not commit is no group's.
  pendingHead_ = 0;
  if (auto begun = connection_->Begin(); !begun) {
    // Nothing of the change was sent yet, but the caller reads the book again to tell.
    answerLost_ = connection_->Lost();
    refused_ = false;
    return std::unexpected(begun.error());
  }
  return Transaction(*connection_);
}

MySQL::Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

MySQL::Transaction::~Transaction() {
  if (connection_ != nullptr) (void)connection_->End("ROLLBACK");
}

Status MySQL::Transaction::Commit() {
  if (connection_ == nullptr) return Fail("the transaction has ended");
  return std::exchange(connection_, nullptr)->End("COMMIT");
}

// --- The change log ---
namespace {

constexpr const char* kLogTable = "change_log";
// The columns selectLog reads, in its order; the values follow when asked for.
constexpr const char* kLogColumns =
    "id, COALESCE(grp, id), DATE_FORMAT(at, '%Y-%m-%d %H:%i:%s'), who, session, kind, label, "
    "COALESCE(reverts, 0), op, book, COALESCE(books, ''), COALESCE(field, '')";
constexpr const char* kLogValues = ", old_value, new_value";
// IDs of one "IN (...)" at the most: a read of books in chunks.
constexpr std::size_t kInRows = 1024;

// ", ?" n times after a first "?".
std::string Marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace

void MySQL::startWrite() {
  answerLost_ = false;
  refused_ = false;
  conflicted_ = false;
}

void MySQL::OpenGroup(changelog::ChangeKind kind, std::string label) {
  group_ = Group{.kind = kind, .label = std::move(label)};
  pendingHead_ = 0;
}

void MySQL::CloseGroup() {
  group_.reset();
  pendingHead_ = 0;
}

bool MySQL::openOwn(changelog::ChangeKind kind) {
  if (group_) return false;
  OpenGroup(kind, "");
  return true;
}

void MySQL::committed() {
  if (group_ && group_->id == 0) group_->id = pendingHead_;
  pendingHead_ = 0;
}

const std::string& MySQL::Session() const {
  return session_;
}

Result<std::string> MySQL::Who() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  if (whoConnects_ == connection_->Sessions() && connection_->Connected()) return who_;
  Params params(0);
  auto rows = selectRows("SELECT USER()", params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty() || rows->front().empty() || !rows->front().front()) {
    return Fail("the server did not say which user this is");
  }
  who_ = *rows->front().front();
  whoConnects_ = connection_->Sessions();
  return who_;
}

Result<std::int64_t> MySQL::LastLogID() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  return connection_->QueryInt(fmt::format("SELECT COALESCE(MAX(id), 0) FROM {}", kLogTable));
}

Result<std::int64_t> MySQL::LogIDStep() {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  return idSeries().increment;
}

Result<std::vector<MySQL::TextRow>> MySQL::selectRows(const std::string& statement,
                                                      Params& params) {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  Connection& c = *connection_;
  const Connection::StatementClock clock(c);
  auto stmt = c.Prepared(statement);
  if (!stmt) return std::unexpected(stmt.error());
  if (!params.Bind(*stmt) || c.Execute(*stmt) != 0 || c.StoreResult(*stmt) != 0) {
    return c.Failure(*stmt);
  }
  const unsigned int columns = mysql_stmt_field_count(*stmt);
  constexpr unsigned long kBuffer = 256;
  std::vector<char> buffers(std::size_t{columns} * kBuffer);
  std::vector<MYSQL_BIND> binds(columns);
  std::vector<unsigned long> lengths(columns);
  std::vector<my_bool> nulls(columns);
  for (std::size_t i = 0; i < columns; ++i) {
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = buffers.data() + i * kBuffer;
    binds[i].buffer_length = kBuffer;
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
  }
  const auto done = [&](auto value) {
    mysql_stmt_free_result(*stmt);
    return value;
  };
  if (mysql_stmt_bind_result(*stmt, binds.data()) != 0) return done(c.Failure(*stmt));
  std::vector<TextRow> rows;
  for (;;) {
    const int fetched = mysql_stmt_fetch(*stmt);
    if (fetched == MYSQL_NO_DATA) break;
    if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED) return done(c.Failure(*stmt));
    TextRow& row = rows.emplace_back(columns);
    for (std::size_t i = 0; i < columns; ++i) {
      if (nulls[i] != 0) continue;
      if (lengths[i] <= kBuffer) {
        row[i].emplace(buffers.data() + i * kBuffer, lengths[i]);
        continue;
      }
      std::string& v = row[i].emplace(lengths[i], '\0');
      MYSQL_BIND column{};
      column.buffer_type = MYSQL_TYPE_STRING;
      column.buffer = v.data();
      column.buffer_length = lengths[i];
      if (mysql_stmt_fetch_column(*stmt, &column, static_cast<unsigned int>(i), 0) != 0) {
        return done(c.Failure(*stmt));
      }
    }
  }
  mysql_stmt_free_result(*stmt);
  return rows;
}

Result<std::vector<changelog::LogRow>> MySQL::selectLog(const std::string& statement,
                                                        Params& params, bool values) {
  auto rows = selectRows(statement, params);
  if (!rows) return std::unexpected(rows.error());
  const std::size_t columns = values ? 14 : 12;
  std::vector<changelog::LogRow> out;
  out.reserve(rows->size());
  for (TextRow& r : *rows) {
    if (r.size() != columns) return Fail("reading the change log: unexpected columns");
    const auto text = [&](std::size_t i) { return r[i] ? std::move(*r[i]) : std::string(); };
    const auto number = [&](std::size_t i) -> Result<std::int64_t> {
      if (!r[i]) return Fail("reading the change log: a NULL number");
      return ParseInt64(*r[i]);
    };
    const auto id = number(0);
    const auto group = number(1);
    const auto reverts = number(7);
    const auto book = number(9);
    if (!id || !group || !reverts || !book) return Fail("reading the change log: a bad number");
    const auto kind = changelog::ParseKind(r[5].value_or(""));
    const auto op = changelog::ParseOp(r[8].value_or(""));
    if (!kind || !op) {
      return Fail(fmt::format("reading the change log: row {} has an unknown kind", *id));
    }
    changelog::LogRow& row = out.emplace_back();
    row.id = *id;
    row.group = *group;
    row.at = text(2);
    row.who = text(3);
    row.session = text(4);
    row.kind = *kind;
    row.label = text(6);
    row.reverts = *reverts;
    row.op = *op;
    row.book = *book;
    row.books = text(10);
    row.field = text(11);
    if (values) {
      row.before = std::move(r[12]);
      row.after = std::move(r[13]);
    }
  }
  return out;
}

Status MySQL::writeLog(std::span<const LogEntry> rows) {
  assert(group_.has_value());
  if (rows.empty()) return {};
  const Group& g = *group_;
  const std::string one = "(?, USER(), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  const auto statement = [&](std::size_t n) {
    std::string out = fmt::format(
        "INSERT INTO {} (grp, who, session, kind, label, reverts, op, book, books, field, "
        "old_value, new_value) VALUES ",
        kLogTable);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ", ";
      out += one;
    }
    return out;
  };
  const auto add = [&](Params& p, const LogEntry& e, std::int64_t grp) {
    if (grp == 0) {
      p.Null();
    } else {
      p.Int(grp);
    }
    p.Text(session_);
    p.Text(changelog::KindWord(g.kind));
    p.Text(g.label);
    if (g.reverts == 0) {
      p.Null();
    } else {
      p.Int(g.reverts);
    }
    p.Text(changelog::OpWord(e.op));
    p.Int(e.book);
    for (const std::string* t : {&e.books, &e.field}) {
      if (t->empty()) {
        p.Null();
      } else {
        p.Text(*t);
      }
    }
    for (const std::optional<std::string>* v : {&e.before, &e.after}) {
      if (*v) {
        p.Text(**v);
      } else {
        p.Null();
      }
    }
  };
  std::size_t next = 0;
  std::int64_t head = g.id != 0 ? g.id : pendingHead_;
  if (head == 0) {
    // The change's first row: the others point at the ID the server gives it.
    Params params(0);
    add(params, rows[0], 0);
    const auto done = execute(statement(1), params);
    if (!done) return std::unexpected(done.error());
    head = done->insertID;
    pendingHead_ = head;
    next = 1;
  }
  while (next < rows.size()) {
    std::size_t n = 1;
    std::size_t bytes = 0;
    for (std::size_t i = next; i < rows.size() && i - next < kListRows; ++i) {
      bytes += rows[i].books.size() + rows[i].before.value_or("").size() +
               rows[i].after.value_or("").size();
      if (bytes > kBatchBytes && i > next) break;
      if (std::has_single_bit(i - next + 1)) n = i - next + 1;
    }
    Params params(0);
    for (std::size_t i = next; i < next + n; ++i) add(params, rows[i], head);
    const auto done = execute(statement(n), params);
    if (!done) return std::unexpected(done.error());
    next += n;
  }
  return {};
}

Result<std::optional<media::Book>> MySQL::lockBook(std::int64_t id, bool lists) {
  Params params(0);
  params.Int(id);
  return selectBook(bookForUpdateStatement_, params, lists);
}

Status MySQL::readBooks(std::span<const std::int64_t> ids, bool forUpdate,
                        std::vector<media::Book>& out) {
  assert(std::ranges::is_sorted(ids));
  for (std::size_t next = 0; next < ids.size();) {
    const std::size_t n = std::min(ids.size() - next, kInRows);
    // A power of two of marks, the last ID repeated: few texts to prepare.
    const std::size_t marks = std::bit_ceil(n);
    Params params(0);
    for (std::size_t i = 0; i < marks; ++i) params.Int(ids[next + std::min(i, n - 1)]);
    const std::string statement =
        SelectBookStatement(tableName_, "id IN (" + Marks(marks) + ") ORDER BY id") +
        (forUpdate ? " FOR UPDATE" : "");
    const std::size_t first = out.size();
    const auto read = selectBooks(statement, params, out);
    if (!read) return std::unexpected(read.error());
    if (*read > 0) {
      const std::span<media::Book> chunk(out.data() + first, *read);
      if (auto lists = readLists(chunk.front().ID, chunk.back().ID, chunk); !lists) {
        return std::unexpected(lists.error());
      }
    }
    next += n;
  }
  return {};
}

Result<std::vector<media::Book>> MySQL::GetBooks(std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> sorted(ids.begin(), ids.end());
  std::ranges::sort(sorted);
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<media::Book> out;
  if (auto read = readBooks(sorted, false, out); !read) return std::unexpected(read.error());
  return out;
}

Result<std::vector<changelog::LogRow>> MySQL::LogAfter(std::int64_t after,
                                                       std::span<const std::int64_t> also,
                                                       std::size_t limit) {
  std::string statement = fmt::format("SELECT {} FROM {} WHERE id > ?", kLogColumns, kLogTable);
  Params params(0);
  params.Int(after);
  if (!also.empty()) {
    const std::size_t marks = std::bit_ceil(also.size());
    statement += " OR id IN (" + Marks(marks) + ")";
    for (std::size_t i = 0; i < marks; ++i) params.Int(also[std::min(i, also.size() - 1)]);
  }
  statement += " ORDER BY id LIMIT ?";
  params.Int(static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
  return selectLog(statement, params, false);
}

Result<std::vector<changelog::LogRow>> MySQL::LogGroup(std::int64_t group) {
  Params params(0);
  params.Int(group);
  params.Int(group);
  return selectLog(fmt::format("SELECT {}{} FROM {} WHERE id = ? OR grp = ? ORDER BY id",
                               kLogColumns, kLogValues, kLogTable),
                   params, true);
}

Result<std::vector<changelog::LogRow>> MySQL::LogHeads(std::int64_t before, std::size_t limit,
                                                       std::string_view who) {
  Params params(0);
  if (!who.empty()) params.Text(who);
  params.Int(before == 0 ? INT64_MAX : before);
  params.Int(static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
  return selectLog(
      fmt::format("SELECT {}{} FROM {} WHERE {}grp IS NULL AND id < ? ORDER BY id DESC LIMIT ?",
                  kLogColumns, kLogValues, kLogTable, who.empty() ? "" : "who = ? AND "),
      params, true);
}

Result<std::optional<changelog::LogRow>> MySQL::LaterChange(std::int64_t book,
                                                            std::string_view field,
                                                            std::int64_t after,
                                                            std::int64_t exceptGroup) {
  // The book's own rows, by its index.
  Params own(0);
  own.Int(book);
  own.Int(after);
  own.Int(exceptGroup);
  std::string statement =
      fmt::format("SELECT {}{} FROM {} WHERE book = ? AND id > ? AND COALESCE(grp, id) <> ?",
                  kLogColumns, kLogValues, kLogTable);
  if (!field.empty()) {
    statement += " AND (op <> 'edit' OR field = ?)";
    own.Text(field);
  }
  auto rows = selectLog(statement + " ORDER BY id DESC LIMIT 1", own, true);
  if (!rows) return std::unexpected(rows.error());
  std::optional<changelog::LogRow> found;
  if (!rows->empty()) found = std::move(rows->front());
  // The rows of an import or of a run name their first book and list the others: those that
  // start at or below it and are newer than what was found. Their values are read only for the
  // row that lists it (a run's delete row holds a thousand books).
  Params runs(0);
  runs.Int(book);
  runs.Int(found ? found->id : after);
  runs.Int(exceptGroup);
  auto imports = selectLog(
      fmt::format("SELECT {} FROM {} WHERE book <= ? AND id > ? AND COALESCE(grp, id) <> ? AND "
                  "books IS NOT NULL ORDER BY id DESC",
                  kLogColumns, kLogTable),
      runs, false);
  if (!imports) return std::unexpected(imports.error());
  for (const changelog::LogRow& r : *imports) {
    const auto ids = changelog::ParseIds(r.books);
    if (!ids || !std::ranges::binary_search(*ids, book)) continue;
    Params one(0);
    one.Int(r.id);
    auto whole = selectLog(
        fmt::format("SELECT {}{} FROM {} WHERE id = ?", kLogColumns, kLogValues, kLogTable), one,
        true);
    if (!whole) return std::unexpected(whole.error());
    if (!whole->empty()) return std::optional(std::move(whole->front()));
  }
  return found;
}

Status MySQL::ApplyChange(changelog::ChangeKind kind, std::int64_t reverts,
                          std::span<const changelog::LogItem> items) {
  startWrite();
  auto tx = join();
  if (!tx) return std::unexpected(tx.error());
  const bool opened = openOwn(kind);
  group_->reverts = reverts;
  Status s = applyItems(items);
  if (s && *tx) {
    s = commit(**tx);
    if (s) committed();
  }
  if (opened) CloseGroup();
  return s;
}

Status MySQL::applyItems(std::span<const changelog::LogItem> items) {
  using changelog::Op;
  std::vector<std::int64_t> ids;
  ids.reserve(items.size());
  for (const changelog::LogItem& item : items) ids.push_back(item.book);
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // The books as held, locked: every item is checked on them as the items before it leave them.
  std::vector<media::Book> read;
  if (auto done = readBooks(ids, true, read); !done) return done;
  std::unordered_map<std::int64_t, std::optional<media::Book>> books;
  books.reserve(ids.size());
  for (const std::int64_t id : ids) books.emplace(id, std::nullopt);
  for (media::Book& b : read) books[b.ID] = std::move(b);

  // What is sent, in the items' order: runs of deletes and of adds go as one statement each.
  struct Step {
    Op op;
    std::int64_t book;
    media::Book old{};  // Edit: the book before it, to tell which list it replaces
    media::Book now{};  // Edit, Add: the book after it
    const media::Field* field = nullptr;
  };
  std::vector<Step> steps;
  steps.reserve(items.size());
  for (const changelog::LogItem& item : items) {
    std::optional<media::Book>& held = books[item.book];
    bool ok = false;
    Step step{.op = item.op, .book = item.book};
    if (item.op == Op::Edit) {
      const media::Field* f = media::FieldByCSV(item.field);
      ok = held && f != nullptr && item.before && item.after &&
           media::EditValue(*held, *f) == *item.before;
      if (ok) {
        step.old = *held;
        ok = media::SetEditValue(*held, *f, *item.after).has_value();
        step.now = *held;
        step.field = f;
      }
    } else if (item.op == Op::Add) {
      auto b = item.after ? changelog::DecodeBook(*item.after) : Fail("no book");
      ok = !held && b.has_value();
      if (ok) {
        b->ID = item.book;
        step.now = *b;
        held = std::move(*b);
      }
    } else {
      ok = held && item.before && changelog::EncodeBook(*held) == *item.before;
      if (ok) held.reset();
    }
    if (!ok) {
      conflicted_ = true;
      const std::optional<media::Book>& b = books[item.book];
      if (b) return Fail(fmt::format("\"{}\" was changed elsewhere", b->Title));
      return Fail(fmt::format("book {} was changed elsewhere", item.book));
    }
    steps.push_back(std::move(step));
  }

  for (std::size_t next = 0; next < steps.size();) {
    const Op op = steps[next].op;
    if (op == Op::Edit) {
      const Step& s = steps[next++];
      if (InListTable(*s.field)) {
        if (auto done = replaceLists(s.old, s.now); !done) return done;
        continue;
      }
      Params params(1);
      params.Field(s.now, *s.field);
      params.Int(s.book);
      const std::size_t index = static_cast<std::size_t>(s.field - media::kFields.data());
      const auto done = execute(updateFieldStatements_[index], params);
      if (!done) return std::unexpected(done.error());
      continue;
    }
    std::size_t end = next;
    std::size_t bytes = 0;
    // Up to kInRows books a statement (and kBatchBytes of text): a redo of a large import sends
    // a hundred, not four hundred.
    const std::size_t most = kInRows;
    while (end < steps.size() && steps[end].op == op && end - next < most) {
      if (op == Op::Add) {
        for (const media::Field& f : media::kFields) {
          if (f.kind == media::FieldKind::Text) bytes += (steps[end].now.*f.text).size();
        }
        if (bytes > kBatchBytes && end > next) break;
      }
      ++end;
    }
    const std::size_t n = std::bit_floor(end - next);
    if (op == Op::Delete) {
      // The list rows first, a statement a table: the cascade would go book by book.
      for (const char* table : {kTagsTable, kReadingsTable, kLoansTable}) {
        Params lists(0);
        for (std::size_t i = next; i < next + n; ++i) lists.Int(steps[i].book);
        const auto gone =
            execute(fmt::format("DELETE FROM {} WHERE book IN ({})", table, Marks(n)), lists);
        if (!gone) return std::unexpected(gone.error());
      }
      Params params(0);
      for (std::size_t i = next; i < next + n; ++i) params.Int(steps[i].book);
      const auto done =
          execute(fmt::format("DELETE FROM {} WHERE id IN ({})", tableName_, Marks(n)), params);
      if (!done) return std::unexpected(done.error());
      if (done->affected != n) {
        return Fail(fmt::format("the delete removed {} books of {}", done->affected, n));
      }
    } else {
      std::vector<media::Book> added;
      std::vector<std::int64_t> addedIDs;
      added.reserve(n);
      addedIDs.reserve(n);
      Params params(n);
      for (std::size_t i = next; i < next + n; ++i) {
        params.Int(steps[i].book);
        params.Book(steps[i].now);
        params.Null();
        added.push_back(steps[i].now);
        addedIDs.push_back(steps[i].book);
      }
      std::string statement =
          "INSERT INTO " + tableName_ + " (id, " + ColumnList(0, "") + ", uid) VALUES ";
      for (std::size_t i = 0; i < n; ++i) {
        statement += fmt::format("{}(?, {}, ?)", i == 0 ? "" : ", ", Placeholders());
      }
      const auto done = execute(statement, params);
      if (!done) return std::unexpected(done.error());
      if (std::ranges::any_of(added, HasLists)) {
        if (auto stored = insertLists(added, addedIDs); !stored) return stored;
      }
    }
    next += n;
  }
  std::vector<LogEntry> rows;
  for (changelog::LogRow& r : changelog::LogRows(items)) {
    rows.push_back({.op = r.op,
                    .book = r.book,
                    .books = std::move(r.books),
                    .field = std::move(r.field),
                    .before = std::move(r.before),
                    .after = std::move(r.after)});
  }
  return writeLog(rows);
}

Result<std::size_t> MySQL::PruneLog(std::size_t keep, int days, std::size_t batch) {
  if (!HasConnection()) return Fail(std::string(kUninitialized));
  // The first row of the oldest change kept whatever its age: none is pruned when there are
  // fewer changes than that.
  std::int64_t kept = INT64_MAX;
  if (keep > 0) {
    Params params(0);
    params.Int(static_cast<std::int64_t>(keep - 1));
    auto rows = selectRows(
        fmt::format("SELECT id FROM {} WHERE grp IS NULL ORDER BY id DESC LIMIT 1 OFFSET ?",
                    kLogTable),
        params);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty() || rows->front().empty() || !rows->front().front()) return 0;
    const auto id = ParseInt64(*rows->front().front());
    if (!id) return std::unexpected(id.error());
    kept = *id;
  }
  Params params(0);
  params.Int(days);
  params.Int(kept);
  params.Int(static_cast<std::int64_t>(std::min<std::size_t>(batch, INT64_MAX)));
  const auto done =
      execute(fmt::format("DELETE FROM {} WHERE at < CURRENT_DATE() - INTERVAL ? DAY AND "
                          "COALESCE(grp, id) < ? LIMIT ?",
                          kLogTable),
              params);
  if (!done) return std::unexpected(done.error());
  return static_cast<std::size_t>(done->affected);
}

}  // namespace tomekit::database
