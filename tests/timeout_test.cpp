// Time-outs against a paused private server (SIGSTOP): the store gives up after the time-out with
// an error, and the next statement connects again once the server answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "database/connect_options.h"
#include "database/mysql.h"
#include "media/book.h"
#include "second_server.h"

namespace tomekit::database {
namespace {

using ::testing::StartsWith;

// The tests make a store, pause the server process around one of its calls, and repeat the call on
// the same store once the server runs again. The one-second limit keeps each wait short, and the
// first test expects it in the message as "within 1 s". The fixture's helpers look at the database
// over the admin connection, so the tests call them while the server is running.
ConnectOptions OneSecond() {
  ConnectOptions o;
  o.timeout = std::chrono::seconds(1);
  return o;
}

class TimeoutTest : public testdb::SecondServerTest {
 protected:
  // A failed count gives "?", on which std::stoi throws, so the test fails instead of comparing a
  // made-up number.
  std::string Rows() { return Admin().Value("SELECT COUNT(*) FROM books").value_or("?"); }
  // The store's connection to the database, seen from the admin's.
  std::string StoreConnection() { return testdb::StoreConnectionId(Admin(), DB()); }
};

TEST_F(TimeoutTest, ConnectingToAPausedServerFailsWithTheAddressAndWorksOnceItAnswers) {
  auto store = NewStore(OneSecond());
  ASSERT_TRUE(store) << store.error().Message();
  testdb::Paused paused(Server().Pid());
  ASSERT_TRUE(paused.Ok());
  const auto prepared = (*store)->PrepareDatabase();
  // The guard lives until the end of the test, so the server has to be resumed by hand before the
  // second PrepareDatabase.
  paused.Resume();
  ASSERT_FALSE(prepared);
  EXPECT_THAT(prepared.error().Message(),
              StartsWith(fmt::format("connecting to {}:{}: no answer within 1 s (Error 2013",
                                     Server().account.host, Server().account.port)));
  const auto again = (*store)->PrepareDatabase();
  EXPECT_TRUE(again) << again.error().Message();
}

TEST_F(TimeoutTest, AStatementOnAPausedServerFailsAndTheNextOneConnectsAgain) {
  auto made = NewStore(OneSecond());
  ASSERT_TRUE(made) << made.error().Message();
  MySQL& store = **made;
  ASSERT_TRUE(store.PrepareDatabase());
  ASSERT_TRUE(store.RunMigrations().status);
  ASSERT_TRUE(store.AddBook(media::Book{}));

  using Step = std::function<Status(MySQL&)>;
  // Each step drops the value of its call and keeps the error, so that reads and a write fit one
  // signature.
  const std::pair<const char*, Step> steps[] = {
      {"GetAllBooks",
       [](MySQL& s) -> Status {
         auto books = s.GetAllBooks();
         if (!books) return std::unexpected(books.error());
         return {};
       }},
      {"AddBook",
       [](MySQL& s) -> Status {
         auto added = s.AddBook(media::Book{});
         if (!added) return std::unexpected(added.error());
         return {};
       }},
      {"GetLatestMigration",
       [](MySQL& s) -> Status {
         auto latest = s.GetLatestMigration();
         if (!latest) return std::unexpected(latest.error());
         return {};
       }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    // Taken before the pause, because the admin's query needs a server that answers.
    const std::string connection = StoreConnection();
    ASSERT_FALSE(connection.empty());
    const int before = std::stoi(Rows());
    {
      testdb::Paused paused(Server().Pid());
      ASSERT_TRUE(paused.Ok());
      const Status failed = step(store);
      EXPECT_FALSE(failed);
    }
    // The server runs what it had received; a write that timed out is not sent a second time.
    WaitForOtherSessionsToEnd();
    const int after = std::stoi(Rows());
    EXPECT_GE(after, before);
    // With one book before AddBook, the count afterwards is 1 or 2, depending on whether the
    // server had received the insert; 3 would mean it was sent twice.
    EXPECT_LE(after, before + 1);
    const Status done = step(store);
    EXPECT_TRUE(done) << done.error().Message();
    const std::string again = StoreConnection();
    EXPECT_FALSE(again.empty());
    // A different connection shows that the store connected again instead of using the one that
    // timed out.
    EXPECT_NE(again, connection);
  }
}

}  // namespace
}  // namespace tomekit::database
