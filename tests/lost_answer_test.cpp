// Changes whose answer did not come: the server paused past the time-out (SIGSTOP, then SIGCONT
// while the book is read again), or the connection cut by a proxy right after the statement went
// out. Afterwards the pane, the list and the table agree, and nothing is stored twice.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main_loop.h"
#include "app/state.h"
#include "database/mysql.h"
#include "media/date.h"
#include "media/fields.h"
#include "second_server.h"
#include "term/memory_screen.h"

namespace tomekit::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace key = term::key;
using std::chrono::milliseconds;

// A loopback proxy in front of the server: forwards every connection both ways and, once armed,
// cuts both sides of the first connection that sends a packet holding the armed text, right after
// forwarding that packet.
class CuttingProxy {
 public:
  explicit CuttingProxy(int serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    ok_ = listener_ >= 0 && bind(listener_, Addr(a), sizeof a) == 0 && listen(listener_, 8) == 0;
    socklen_t length = sizeof a;
    ok_ = ok_ && getsockname(listener_, Addr(a), &length) == 0 && pipe2(stop_, O_CLOEXEC) == 0;
    port_ = ntohs(a.sin_port);
    if (ok_) thread_ = std::thread([this] { Run(); });
  }
  ~CuttingProxy() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      thread_.join();
    }
    for (const int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  [[nodiscard]] bool Ok() const { return ok_; }
  [[nodiscard]] int Port() const { return port_; }
  void CutAfter(std::string text) {
    const std::lock_guard lock(m_);
    cut_ = std::move(text);
  }
  [[nodiscard]] bool HasCut() const { return hasCut_; }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    std::string fromClient;  // the client's bytes not yet seen as whole packets
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  static sockaddr* Addr(sockaddr_in& a) { return reinterpret_cast<sockaddr*>(&a); }
  static bool WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = write(fd, p, n);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  static void Close(Pair& p) {
    shutdown(p.client, SHUT_RDWR);
    shutdown(p.server, SHUT_RDWR);
    close(p.client);
    close(p.server);
    p.client = p.server = -1;
  }

  // Whether the client's packets so far hold the armed text; drops the whole packets seen.
  bool SentArmed(Pair& p) {
    const std::lock_guard lock(m_);
    bool found = false;
    while (p.fromClient.size() >= 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(p.fromClient.data());
      const std::size_t length = b[0] | (b[1] << 8U) | (b[2] << 16U);
      if (p.fromClient.size() < 4 + length) break;
      if (!cut_.empty() && p.fromClient.substr(4, length).find(cut_) != std::string::npos) {
        found = true;
      }
      p.fromClient.erase(0, 4 + length);
    }
    if (found) cut_.clear();
    return found;
  }

  void Run() {
    std::vector<Pair> pairs;
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Pair& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) break;
      if (fds[1].revents != 0) {
        Pair p;
        p.client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        p.server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(serverPort_);
        if (p.client >= 0 && p.server >= 0 && connect(p.server, Addr(a), sizeof a) == 0) {
          pairs.push_back(std::move(p));
        } else {
          Close(p);
        }
        continue;  // the descriptors polled no longer match the pairs
      }
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        Pair& p = pairs[i];
        char buffer[65536];
        for (const bool fromClient : {true, false}) {
          if (p.client < 0 || fds[2 + 2 * i + (fromClient ? 0 : 1)].revents == 0) continue;
          const int from = fromClient ? p.client : p.server;
          const int to = fromClient ? p.server : p.client;
          const ssize_t n = read(from, buffer, sizeof buffer);
          if (n <= 0 || !WriteAll(to, buffer, static_cast<std::size_t>(n))) {
            Close(p);
            continue;
          }
          if (!fromClient) continue;
          p.fromClient.append(buffer, static_cast<std::size_t>(n));
          if (SentArmed(p)) {
            Close(p);
            hasCut_ = true;
          }
        }
      }
      std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (Pair& p : pairs) Close(p);
  }

  const int serverPort_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  bool ok_ = false;
  std::mutex m_;
  std::string cut_;
  std::atomic<bool> hasCut_ = false;
  std::thread thread_;
};

// A book that differs from b in every field, so that saving b over it prepares the UPDATE of
// every column (and writes b's own values).
media::Book Unlike(const media::Book& b) {
  media::Book u = b;
  for (const media::Field& f : media::kFields) {
    switch (f.kind) {
      case media::FieldKind::Text:
        u.*f.text = b.*f.text + "~";
        break;
      case media::FieldKind::Authors:
        u.Authors.emplace_back("~");
        break;
      case media::FieldKind::Flag:
        u.*f.flag = !(b.*f.flag);
        break;
      case media::FieldKind::Status:
        u.Status = media::NextStatus(b.Status);
        break;
      case media::FieldKind::Rating:
        u.Rating = b.Rating % 20 + 1;
        break;
      case media::FieldKind::Tags:
        u.Tags.push_back("~" + std::to_string(b.Tags.size()));
        break;
      case media::FieldKind::Number:
        u.*f.number = b.*f.number + 1;
        break;
      case media::FieldKind::Date:
        u.*f.date = (b.*f.date).Known() ? media::AddDays(b.*f.date, 1) : media::Date{2020, 1, 1};
        break;
      case media::FieldKind::Readings:
        u.Readings.emplace_back();
        break;
      case media::FieldKind::Loans:
        // A past loan before the others keeps the open one last.
        u.Loans.insert(u.Loans.begin(), {"~", {2020, 1, 1}, {}, {2020, 1, 2}});
        break;
    }
  }
  return u;
}

database::ConnectOptions OneSecond() {
  database::ConnectOptions o;
  o.timeout = std::chrono::seconds(1);
  return o;
}

std::int64_t RowOf(const char* column) {
  const auto& order = media::DetailsOrder();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (std::string_view(order[i]->column) == column) return static_cast<std::int64_t>(i);
  }
  return -1;
}

class LostAnswerTest : public testdb::SecondServerTest {
 protected:
  void TearDown() override {
    app.reset();
    store.reset();
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    SecondServerTest::TearDown();
  }

  // Migrates the database and stores "Dune", directly; the app's store goes through host:port.
  void Start(const std::string& port = "") {
    auto direct = NewStore(OneSecond());
    ASSERT_TRUE(direct) << direct.error().Message();
    ASSERT_TRUE((*direct)->PrepareDatabase());
    ASSERT_TRUE((*direct)->RunMigrations().status);
    const testdb::Account& a = Server().account;
    auto made = database::NewMySQLConnection(a.user, a.pass, port.empty() ? a.host : "127.0.0.1",
                                             port.empty() ? a.port : port, DB(), OneSecond());
    ASSERT_TRUE(made) << made.error().Message();
    store = std::move(*made);
    // Every statement the app sends below is prepared on the connection before the server
    // stops, so that it is the statement itself that goes out and waits.
    media::Book dune;
    dune.Title = "Dune";
    auto id = store->AddBook(dune);
    ASSERT_TRUE(id) << id.error().Message();
    dune.ID = *id;
    // Away and back: a save starts from what the store holds.
    ASSERT_TRUE(store->UpdateBook(dune, Unlike(dune)));
    ASSERT_TRUE(store->UpdateBook(Unlike(dune), dune));
    auto spare = store->AddBook(media::Book{});
    ASSERT_TRUE(spare && store->DeleteBook(*spare));
    auto books = store->GetAllBooks();
    ASSERT_TRUE(books);
    SetCollection(state, std::make_shared<collection::Collection>(std::move(*books)));
    dir = std::filesystem::temp_directory_path() / ("tomekit-lost-" + DB());
    std::filesystem::create_directories(dir);
    app = std::make_unique<App>(screen, state, *store, dir.string());
    // The app's own hook, watched: the test acts while the store waits.
    store->SetWaitHook([this](milliseconds waited) {
      if (onTick) onTick(waited);
      return app->WaitTick(waited);
    });
    app->FirstFrame();
    Turns();
  }
  // Prepares, on the store's connection of the moment, every statement a change sends.
  void Warm() {
    const collection::Collection& c = GetCollection(state);
    if (c.ShownCount() > 0) {
      const media::Book shown = c.ShownAt(0);
      ASSERT_TRUE(store->UpdateBook(shown, Unlike(shown)));
      ASSERT_TRUE(store->UpdateBook(Unlike(shown), shown));
    }
    auto spare = store->AddBook(media::Book{});
    ASSERT_TRUE(spare && store->DeleteBook(*spare));
  }
  // Runs turns while events wait or an import runs.
  void Turns() {
    while (screen.Pending() > 0 || app->Importing()) ASSERT_EQ(app->Turn(), std::nullopt);
  }
  void Keys(const std::vector<term::KeyEvent>& keys) {
    // One at a time: a key's action may post events that the next key needs handled.
    for (const term::KeyEvent& k : keys) {
      screen.InjectKey(k.Key(), k.Rune());
      Turns();
    }
  }
  void Type(std::u32string_view text) {
    for (const char32_t c : text) screen.InjectKey(key::Rune, c);
    Turns();
  }

  // "title:signed" of every book, as the table, the list and the pane hold them.
  std::string Table() {
    return Admin()
        .Value("SELECT COALESCE(GROUP_CONCAT(title, ':', signed ORDER BY id), '') FROM books")
        .value_or("?");
  }
  std::string Listed() {
    std::string out;
    const collection::Collection& c = GetCollection(state);
    for (std::size_t i = 0; i < c.ShownCount(); ++i) {
      out += fmt::format("{}{}:{}", i == 0 ? "" : ",", c.ShownAt(i).Title,
                         c.ShownAt(i).Signed ? 1 : 0);
    }
    return out;
  }
  std::string Pane() {
    const media::Book* b = app->Tree().activeBookDetails->Book();
    return b == nullptr ? "" : fmt::format("{}:{}", b->Title, b->Signed ? 1 : 0);
  }
  std::string ErrorShown() {
    return app->Tree().errorPopup->Visible() ? app->Tree().errorMessage->Text() : "";
  }

  std::unique_ptr<database::MySQL> store;
  term::MemoryScreen<Event> screen{80, 24};
  State state;
  std::unique_ptr<App> app;
  std::filesystem::path dir;
  std::function<void(milliseconds)> onTick;
};

const term::KeyEvent kEnter(key::Enter, U'\r');
const term::KeyEvent kEsc(key::Escape, 0);
const term::KeyEvent kDown(key::Down, 0);
const term::KeyEvent kBackspace(key::Backspace2, 0);

struct PausedCase {
  const char* name;
  std::vector<term::KeyEvent> before;  // keys while the server answers
  std::u32string typed;                // then typed
  term::KeyEvent last;                 // the key whose statement waits
  std::string held;                    // afterwards, in the table, the list and the pane
  std::string pane;
  const char* said;
  UIState state;
  bool prepared = true;  // false: the statement is still to be prepared, which never ends
};

TEST_F(LostAnswerTest, AChangeThatTimedOutShowsAsTheTableHoldsIt) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<term::KeyEvent> toSigned = {kEnter};  // from the list to the pane, on the title
  for (std::int64_t i = 0; i < RowOf("signed"); ++i) toSigned.push_back(kDown);
  // A change goes in one transaction with its log row: a wait given up before its COMMIT left the
  // table as it was, and the book read again says so.
  const std::vector<PausedCase> cases = {
      {"an edit",
       {kEnter, kEnter, kBackspace, kBackspace, kBackspace, kBackspace},
       U"Emma",
       kEnter,
       "Dune:0",
       "Dune:0",
       "the change was not stored",
       IN_EDIT},
      {"a flip", toSigned, U"", kEnter, "Dune:0", "Dune:0", "the change was not stored", IN_BOOK},
      {"an add",
       {term::KeyEvent(key::Rune, U'n')},
       U"Ulysses",
       kEnter,
       "Dune:0",
       ":0",
       "the book was not stored",
       IN_EDIT},
      {"a delete",
       {term::KeyEvent(key::Rune, U'd')},
       U"",
       term::KeyEvent(key::Rune, U'y'),
       "Dune:0",
       "Dune:0",
       "the book was not deleted",
       IN_MENU},
      {"an edit the server never saw",
       {kEnter, kEnter},
       U"!",
       kEnter,
       "Dune:0",
       "Dune:0",
       "the change was not stored",
       IN_EDIT,
       false},
  };
  for (const PausedCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepared) Warm();
    Keys(c.before);
    Type(c.typed);
    std::optional<testdb::Paused> paused(Server().Pid());
    ASSERT_TRUE(paused->Ok());
    // The server goes on once the book is read again, when a new wait begins; the first one
    // keeps to the time-out.
    milliseconds last{0};
    milliseconds longest{0};
    bool waitingShown = false;
    onTick = [&](milliseconds waited) {
      if (waited < last) paused->Resume();
      if (paused->Ok()) longest = std::max(longest, waited);
      last = waited;
      waitingShown =
          waitingShown || screen.ToString().find("waiting for the server…") != std::string::npos;
    };
    // A resize while it waits is drawn at once.
    screen.InjectKey(c.last.Key(), c.last.Rune());
    screen.Resize(100, 30);
    Turns();
    onTick = nullptr;
    // Else the checks below would wait on the paused server.
    ASSERT_FALSE(paused->Ok());
    // One deadline for the statement, kept to within a step of the wait.
    EXPECT_LT(longest, milliseconds(1050));
    EXPECT_TRUE(waitingShown);
    EXPECT_EQ(ErrorShown(), fmt::format("the server did not answer within 1 s; {}", c.said));
    EXPECT_EQ(Table(), c.held);
    EXPECT_EQ(Listed(), c.held);
    EXPECT_EQ(Pane(), c.pane);
    EXPECT_EQ(GetUIState(state), c.state);
    EXPECT_THAT(screen.Row(29), Not(HasSubstr("waiting for the server")));
    // The popup closed, back to the list.
    Keys({kEnter, kEsc, kEsc});
    screen.Resize(80, 24);
    Turns();
  }
}

TEST_F(LostAnswerTest, EscStopsTheWaitAndTheBookIsReadAgainAtTheNextKey) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  Keys({kEnter, kEnter, kBackspace, kBackspace, kBackspace, kBackspace});
  Type(U"Emma");
  {
    testdb::Paused paused(Server().Pid());
    ASSERT_TRUE(paused.Ok());
    // Esc waits in the queue behind Enter: the store's first look at the keys takes it.
    screen.InjectKey(key::Enter, U'\r');
    screen.InjectKey(key::Escape);
    Turns();
    EXPECT_EQ(ErrorShown(),
              "the wait for the server was stopped; whether the change was made is not known yet: "
              "the book is read again at the next key");
    EXPECT_EQ(GetUIState(state), IN_EDIT);
  }
  // Stopped before its COMMIT: the change's transaction went with the connection.
  WaitForOtherSessionsToEnd();
  EXPECT_EQ(Table(), "Dune:0");
  Keys({kEnter});  // closes the popup
  Keys({kEsc});    // the next key reads the book
  EXPECT_EQ(ErrorShown(), "the server answers again: book 1: the change was not stored");
  EXPECT_EQ(Listed(), "Dune:0");
  EXPECT_EQ(Pane(), "Dune:0");
}

TEST_F(LostAnswerTest, AnAddWhoseAnswerWasCutIsStoredOnce) {
  CuttingProxy proxy(std::stoi(Server().account.port));
  ASSERT_TRUE(proxy.Ok());
  Start(std::to_string(proxy.Port()));
  ASSERT_FALSE(HasFatalFailure());
  // The book, its lists and its log row go in one transaction: only its COMMIT's answer can be
  // lost with the book stored.
  proxy.CutAfter("COMMIT");
  Keys({term::KeyEvent(key::Rune, U'n')});
  Type(U"Ulysses");
  Keys({kEnter});
  EXPECT_TRUE(proxy.HasCut());
  EXPECT_THAT(ErrorShown(), HasSubstr("Lost connection"));
  EXPECT_THAT(ErrorShown(), HasSubstr("; the book was stored after all"));
  EXPECT_EQ(Table(), "Dune:0,Ulysses:0");
  EXPECT_EQ(Listed(), "Dune:0,Ulysses:0");
  EXPECT_EQ(Pane(), "Ulysses:0");
}

TEST_F(LostAnswerTest, AnImportWhoseCommitAnswerWasCutCountsWhatTheTableHolds) {
  CuttingProxy proxy(std::stoi(Server().account.port));
  ASSERT_TRUE(proxy.Ok());
  Start(std::to_string(proxy.Port()));
  ASSERT_FALSE(HasFatalFailure());
  const std::filesystem::path file = dir / "three.csv";
  std::ofstream(file) << "title\nEmma\nUlysses\nWalden\n";
  const auto import = [&] {
    Keys({term::KeyEvent(key::Rune, U'i')});
    app->Tree().fileSelector->SetText(file.string());
    Keys({kEnter});
  };
  proxy.CutAfter("COMMIT");
  import();
  EXPECT_TRUE(proxy.HasCut());
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_THAT(app->Tree().status->Text(), HasSubstr("three.csv: 3 read, 3 stored"));
  EXPECT_EQ(Table(), "Dune:0,Emma:0,Ulysses:0,Walden:0");
  EXPECT_EQ(Listed(), "Dune:0,Emma:0,Ulysses:0,Walden:0");
  // Again, skipping the books held: nothing more.
  import();
  Keys({term::KeyEvent(key::Rune, U's')});
  EXPECT_THAT(app->Tree().status->Text(), HasSubstr("3 read, 0 stored, 3 skipped"));
  EXPECT_EQ(Table(), "Dune:0,Emma:0,Ulysses:0,Walden:0");
}

// The store waits for a batch of an import on a thread of its own, where the app's hook (which
// draws) must not run: Esc, taken by the main loop, stops that wait, and nothing of the batch is
// stored.
TEST_F(LostAnswerTest, EscStopsTheWaitOfAnImportsBatch) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const std::filesystem::path file = dir / "three.csv";
  std::ofstream(file) << "title\nEmma\nUlysses\nWalden\n";
  const auto import = [&] {
    Keys({term::KeyEvent(key::Rune, U'i')});
    app->Tree().fileSelector->SetText(file.string());
    Keys({kEnter});
  };
  // Once while the server answers, so that the batch's statements are prepared.
  import();
  ASSERT_EQ(Table(), "Dune:0,Emma:0,Ulysses:0,Walden:0");
  app->SetImportProgressTiming(ImportProgressTiming{.quiet = {}, .every = {}});
  import();
  {
    testdb::Paused paused(Server().Pid());
    ASSERT_TRUE(paused.Ok());
    screen.InjectKey(key::Rune, U'a');  // add them anyway
    // Until the batch is in the store's hands, bounded.
    for (int i = 0; i < 1000 && !screen.Row(6).contains("0 of 3 stored"); ++i) {
      ASSERT_EQ(app->Turn(), std::nullopt);
    }
    ASSERT_THAT(screen.Row(6), HasSubstr("3 books read, 0 of 3 stored"));
    screen.InjectKey(key::Escape);
    Turns();
    EXPECT_THAT(app->Tree().status->Text(), HasSubstr("three.csv: 3 read, 0 stored, cancelled"));
    EXPECT_EQ(Listed(), "Dune:0,Emma:0,Ulysses:0,Walden:0");
  }
  WaitForOtherSessionsToEnd();
  EXPECT_EQ(Table(), "Dune:0,Emma:0,Ulysses:0,Walden:0");
}

TEST_F(LostAnswerTest, AnAddGivenItsIdentifierAgainReturnsTheFirstBook) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  media::Book b;
  b.Title = "Ulysses";
  const std::string uid = database::NewBookUID();
  const auto first = store->AddBookWithUID(b, uid);
  ASSERT_TRUE(first) << first.error().Message();
  const auto again = store->AddBookWithUID(b, uid);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(Table(), "Dune:0,Ulysses:0");
  EXPECT_NE(database::NewBookUID(), uid);
  EXPECT_THAT(uid, ::testing::MatchesRegex(
                       "[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

}  // namespace
}  // namespace tomekit::app
