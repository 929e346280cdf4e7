// Encrypted connections against the private TLS server: each mode, and each reason to refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "database/connect_options.h"
#include "database/mysql.h"
#include "media/book.h"
#include "second_server.h"
#include "test_db.h"

namespace tomekit::database {
namespace {

using ::testing::Not;
using ::testing::StartsWith;

// Each case builds a store from a mode and a CA file, and the outcome shows at PrepareDatabase,
// the store's first statement. Accepted connections to the TLS server are judged by the cipher
// that the server reports for the store's own session, refused ones by the error text. The last
// test turns to the server without TLS, where the modes that insist on encryption must fail and
// the others must still connect.
ConnectOptions With(std::optional<Tls> tls, std::string ca = "") {
  ConnectOptions o;
  o.tls = tls;
  o.tlsCA = std::move(ca);
  return o;
}

class TlsTest : public testdb::SecondServerTest {
 protected:
  // The cipher of the session that the store's connection is, as the server sees it: a trigger
  // writes it into the title of each book the store adds.
  std::string CipherOfAStoreMadeWith(const ConnectOptions& options) {
    auto store = NewStore(options);
    EXPECT_TRUE(store) << store.error().Message();
    // EXPECT_TRUE does not leave the function, so the failure is returned as a text in
    // parentheses, which the caller can tell from a cipher name and from the empty string of an
    // unencrypted session.
    if (!store) return "(no store)";
    if (const auto prepared = (*store)->PrepareDatabase(); !prepared) {
      ADD_FAILURE() << prepared.error().Message();
      return "(not connected)";
    }
    // The trigger and the insert below need the books table, which the migrations create.
    const auto run = (*store)->RunMigrations();
    EXPECT_TRUE(run.status) << run.status.error().Message();
    // The function runs once for each case on the same database, and a second CREATE TRIGGER of
    // that name would fail.
    if (!triggerMade_) {
      // A trigger runs in the session that inserts, so SESSION_STATUS describes the store's
      // connection here; the same query sent through Admin() would describe the admin's.
      EXPECT_TRUE(Admin().Exec(
          "CREATE TRIGGER cipher BEFORE INSERT ON books FOR EACH ROW SET NEW.title = (SELECT "
          "VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = "
          "'Ssl_cipher')"));
      triggerMade_ = true;
    }
    const auto added = (*store)->AddBook(media::Book{});
    EXPECT_TRUE(added) << added.error().Message();
    // Books of earlier cases stay in the table, so the highest id picks the one just added.
    return Admin().Value("SELECT title FROM books ORDER BY id DESC LIMIT 1").value_or("(none)");
  }

  // The error of the store's first statement.
  std::string FailureOf(const Result<std::unique_ptr<MySQL>>& store) {
    // Making the store has to succeed even with options that can never connect, such as a missing
    // CA file; the refusal is expected from PrepareDatabase.
    EXPECT_TRUE(store) << store.error().Message();
    if (!store) return "";
    const auto prepared = (*store)->PrepareDatabase();
    EXPECT_FALSE(prepared);
    return prepared ? "" : prepared.error().Message();
  }

 private:
  bool triggerMade_ = false;
};

TEST_F(TlsTest, EachModeConnectsAsItSays) {
  const struct {
    const char* name;
    ConnectOptions options;
    bool encrypted;
  } cases[] = {
      {"the default at a loopback address", With(std::nullopt), false},
      {"off", With(Tls::Off), false},
      {"prefer", With(Tls::Prefer), true},
      {"require", With(Tls::Require), true},
      // A CA given to require is not used: it would make the client check the chain.
      {"require with a CA that signed nothing", With(Tls::Require, Server().otherCA), true},
      {"verify", With(Tls::Verify, Server().ca), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cipher = CipherOfAStoreMadeWith(c.options);
    if (c.encrypted) {
      EXPECT_NE(cipher, "") << "in the clear";
      // The placeholders for a failed store are not empty either, so the check above alone would
      // take "(not connected)" for a cipher.
      EXPECT_THAT(cipher, Not(StartsWith("(")));
    } else {
      EXPECT_EQ(cipher, "");
    }
  }
}

TEST_F(TlsTest, VerifyRefusesAServerItCannotTrust) {
  const std::string address = Server().account.host + ":" + Server().account.port;
  EXPECT_EQ(
      FailureOf(NewStore(With(Tls::Verify, Server().otherCA))),
      fmt::format("connecting to {}: the server's certificate is not trusted by {} (Error "
                  "2026 (HY000): TLS/SSL error: self-signed certificate in certificate chain)",
                  address, Server().otherCA));
  EXPECT_THAT(FailureOf(NewStore(With(Tls::Verify))),
              StartsWith(fmt::format("connecting to {}: the server's certificate is not trusted "
                                     "by the system's CA store (Error 2026",
                                     address)));
  // The missing file is reported by its path, the variable that sets it and the system's reason,
  // without a client error number as in the other refusals.
  EXPECT_EQ(FailureOf(NewStore(With(Tls::Verify, "/nonexistent/ca.pem"))),
            fmt::format("connecting to {}: the CA file /nonexistent/ca.pem (TOMEKIT_DBTLSCA) "
                        "cannot be read: no such file or directory",
                        address));
  // The certificate names 127.0.0.1 only.
  EXPECT_THAT(FailureOf(NewStore(With(Tls::Verify, Server().ca), "localhost")),
              StartsWith(fmt::format("connecting to localhost:{}: the server's certificate is not "
                                     "for the host name \"localhost\" (Error 2026",
                                     Server().account.port)));
}

// The main test server runs without TLS.
class PlainServerTest : public testdb::DatabaseTest {};

TEST_F(PlainServerTest, RequireAndVerifyRefuseAServerWithoutEncryption) {
  const testdb::Account& a = TestAccount();
  const std::string address = a.host + ":" + a.port;
  // The second server may not be configured; the test then runs all the same, with no CA for
  // either mode.
  const auto second = testdb::SecondServer::FromEnvironment();
  for (const Tls tls : {Tls::Require, Tls::Verify}) {
    SCOPED_TRACE(TlsName(tls));
    // The fixture's own NewStore takes no options, so the store is made directly from the account.
    auto store = NewMySQLConnection(a.user, a.pass, a.host, a.port, DBName(),
                                    With(tls, second ? second->ca : ""));
    ASSERT_TRUE(store) << store.error().Message();
    const auto prepared = (*store)->PrepareDatabase();
    // This has to stop the test, since error() may be read only when the result holds one.
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().Message(),
              fmt::format("connecting to {}: the server offers no encryption (TOMEKIT_DBTLS={})",
                          address, TlsName(tls)));
  }
  // Prefer and an unset mode accept a server without encryption, so the same first statement
  // succeeds here.
  for (const auto& options : {With(Tls::Prefer), With(std::nullopt)}) {
    auto store = NewMySQLConnection(a.user, a.pass, a.host, a.port, DBName(), options);
    ASSERT_TRUE(store) << store.error().Message();
    const auto prepared = (*store)->PrepareDatabase();
    EXPECT_TRUE(prepared) << prepared.error().Message();
  }
}

}  // namespace
}  // namespace tomekit::database
