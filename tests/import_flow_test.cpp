// The import and error flows through the main loop's turns, against the private MariaDB server.

#include <dirent.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/events.h"
#include "app/handlers.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/mysql.h"
#include "term/forwarding_screen.h"
#include "term/memory_screen.h"
#include "test_db.h"

namespace tomekit::app {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace key = term::key;

// An in-memory screen that lets a test act at the moment an event is posted.
class HookedScreen final : public term::ForwardingScreen<Event> {
 public:
  using ForwardingScreen::ForwardingScreen;
  void Show() override {
    inner.Show();
    if (onShow) onShow();
  }
  void PostEvent(Event event) override {
    if (onPost) onPost(event);
    inner.PostEvent(std::move(event));
  }

  // The main loop's way to the signals that arrived: a test stands in for one that ends the
  // program.
  void TakeSignals() override {
    ++signalLooks;
    if (onSignals) onSignals();
  }

  std::function<void(const Event&)> onPost;
  std::function<void()> onShow;
  std::function<void()> onSignals;
  int signalLooks = 0;
};

// Thrown where the screen would end the program by a signal.
struct EndedBySignal {};

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

constexpr const char* kHeader =
    "title,author,authorlast,isbn-10,isbn-13,format,genre,publisher,series,volume,year,signed,"
    "description,notes,coverurl\n";

class ImportFlowTest : public testdb::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    store = NewMigratedStore();
    ASSERT_NE(store, nullptr);
    dir = std::filesystem::temp_directory_path() /
          ("tomekit-flow-" + std::to_string(getpid()) + "-" + DBName());
    std::filesystem::create_directories(dir);
    // The refused rows' logs go to tomekit's directory under XDG_STATE_HOME.
    stateDir = dir / "state" / "tomekit";
    ASSERT_EQ(setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1), 0);
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    DatabaseTest::TearDown();
  }

  // Starts the loop over what the store holds now, as start-up does.
  void Start() {
    h.UseStore(*store);
    h.StartFromStore(dir.string());
    app = &h.Application();
  }
  // Runs turns while events wait or an import runs.
  void Settle() { ASSERT_EQ(h.Settle(), std::nullopt); }
  std::string Write(const std::string& name, const std::string& content) {
    const std::filesystem::path p = dir / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // Opens the popup, puts path into it and presses Enter, then lets every posted event be
  // handled.
  void Import(const std::string& path) {
    if (!app->Tree().popup->Visible()) {
      screen.inner.InjectKey(key::Rune, U'i');
      Settle();
    }
    app->Tree().fileSelector->SetText(path);
    screen.inner.InjectKey(key::Enter, U'\r');
    Settle();
  }
  std::vector<std::string> ListedTitles() { return h.Listed(); }
  std::vector<std::string> StoredTitles() {
    std::vector<std::string> out;
    for (const auto& row : Query("SELECT title FROM books ORDER BY id")) out.push_back(*row[0]);
    return out;
  }
  UIState CurrentUIState() { return GetUIState(state); }
  std::string ErrorShown() { return h.ErrorShown(); }

  std::unique_ptr<database::MySQL> store;
  std::filesystem::path dir;
  std::filesystem::path stateDir;
  test_support::AppHarness<HookedScreen> h;
  HookedScreen& screen = h.Screen();
  State& state = h.state;
  App* app = nullptr;
};

TEST_F(ImportFlowTest, ABookThatCannotBeStoredLeavesTheOthersStored) {
  Start();
  const std::string path = Write("three.csv", std::string(kHeader) +
                                                  "Dune,Frank Herbert,,,,,,,,,1965,yes,,,\n"
                                                  "Emma,Jane Austen,,01234567890123,,,,,,,,,,,\n"
                                                  "Ulysses,James Joyce,,,,,,,,,,,,,\n");
  const std::size_t fds = OpenDescriptors();
  Import(path);
  EXPECT_EQ(OpenDescriptors(), fds);  // the file was closed
  EXPECT_THAT(StoredTitles(), ElementsAre("Dune", "Ulysses"));
  EXPECT_THAT(ListedTitles(), ElementsAre("Dune", "Ulysses"));
  EXPECT_THAT(ErrorShown(), HasSubstr("isbn10"));
  EXPECT_FALSE(app->Tree().popup->Visible());
  EXPECT_EQ(CurrentUIState(), IN_MENU);
  EXPECT_THAT(screen.inner.Row(1), StartsWith("│ Dune <"));
  EXPECT_THAT(screen.inner.Row(2), StartsWith("│ Ulysses "));

  // A newly added book shows its details once selected.
  screen.inner.InjectKey(key::Enter, U'\r');  // closes the error popup first
  screen.inner.InjectKey(key::Down);
  Settle();
  EXPECT_THAT(screen.inner.Row(1), HasSubstr("Title: Ulysses"));
  EXPECT_THAT(screen.inner.Row(2), HasSubstr("Authors: James Joyce"));
}

TEST_F(ImportFlowTest, RefusedRowsAreReportedOnceAfterTheClose) {
  Start();
  screen.inner.InjectKey(key::Rune, U'i');
  Settle();
  // The second and the fourth book fail, each on a column of its own.
  const std::string path =
      Write("four.csv", "title,isbn-10,isbn-13\nA,,\nB,12345678901,\nC,,\nD,,12345678901234\n");
  std::vector<std::string> posted;
  screen.onPost = [&posted](const Event& ev) { posted.push_back(test_support::Describe(ev)); };
  Import(path);
  screen.onPost = nullptr;
  EXPECT_THAT(posted,
              ElementsAre("AttemptImport(" + path + ")",
                          AllOf(StartsWith("Error(2 rows refused"),
                                HasSubstr("; line 3: Error 1406 (22001): Data too long for column "
                                          "'isbn10' at row 1; line 5: "),
                                HasSubstr("'isbn13'"))));
  EXPECT_THAT(StoredTitles(), ElementsAre("A", "C"));
  EXPECT_THAT(ListedTitles(), ElementsAre("A", "C"));
}

// Keys typed with the Enter that starts an import wait for it: the Esc behind it cancels the
// import rather than closing its popup under it, and a key after the end meets the list.
TEST_F(ImportFlowTest, KeysTypedWithTheEnterWaitForTheImport) {
  Exec("INSERT INTO books (title) VALUES ('Dune')");
  Start();
  // A duplicate, so that an import left running would end in the question.
  const std::string path = Write("two.csv", "title\nDune\nEmma\n");
  app->SetImportProgressTiming({.rows = 1, .held = 1});
  screen.inner.InjectKey(key::Rune, U'i');
  Settle();
  app->Tree().fileSelector->SetText(path);
  screen.inner.InjectKey(key::Enter, U'\r');
  screen.inner.InjectKey(key::Escape);
  Settle();
  EXPECT_EQ(CurrentUIState(), IN_MENU);
  EXPECT_FALSE(app->Importing());
  EXPECT_FALSE(app->Tree().popup->Visible());
  EXPECT_FALSE(app->Tree().questionPopup->Visible());
  EXPECT_THAT(screen.inner.Row(23), HasSubstr("two.csv: 0 read, 0 stored, cancelled"));
  EXPECT_THAT(StoredTitles(), ElementsAre("Dune"));
}

// The log of refused rows never writes through a name planted before it: a link under the name
// it would take is passed by, and the log is a new file for its owner alone.
TEST_F(ImportFlowTest, TheRefusedRowsLogIsANewFileOfItsOwn) {
  Start();
  const std::filesystem::path victim = dir / "someone-elses.txt";
  std::ofstream(victim) << "kept\n";
  std::filesystem::create_directories(stateDir);
  // A link under the name of each second the import may end in.
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 5; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::create_symlink(victim, stateDir / fmt::format("tomekit-import-{}.log", stamp));
  }
  Import(Write("bad.csv", "title,isbn-10\nA,12345678901\n"));
  EXPECT_THAT(ErrorShown(), StartsWith("1 rows refused (all of them in " + stateDir.string() +
                                       "/tomekit-import-"));
  EXPECT_THAT(ErrorShown(), HasSubstr("-2.log)"));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\n");
  std::vector<std::filesystem::path> logs;
  for (const auto& e : std::filesystem::directory_iterator(stateDir)) {
    if (!e.is_symlink() && e.path().filename().string().starts_with("tomekit-import-")) {
      logs.push_back(e.path());
    }
  }
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_EQ(std::filesystem::status(logs[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ImportFlowTest, AnAttemptThatCannotReadItsFileEndsTheTurnWithoutAFrame) {
  Start();
  screen.inner.InjectKey(key::Rune, U'i');
  Settle();
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const std::string missing = (dir / "missing.csv").string();
  const std::vector<Case> cases = {
      {"a missing file", missing, "open " + missing + ": no such file or directory"},
      {"an empty file", Write("empty.csv", ""), "empty.csv: the file is empty"},
      {"a directory", dir.string(), "read " + dir.string() + ": is a directory"},
  };
  std::vector<std::string> posted;
  screen.onPost = [&posted](const Event& ev) { posted.push_back(test_support::Describe(ev)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    app->Tree().errorPopup->SetVisible(false);  // each case's error shown alone
    const int shows = screen.inner.Shows();
    EXPECT_EQ(app->HandleEvent(NewEventAttemptImport(c.path)), std::nullopt);
    EXPECT_EQ(screen.inner.Shows(), shows);
    EXPECT_THAT(posted, ElementsAre("Error(" + c.error + ")"));
    Settle();
    EXPECT_EQ(ErrorShown(), c.error);
    EXPECT_EQ(screen.inner.Shows(), shows + 1);  // the error's own turn draws
    EXPECT_TRUE(app->Tree().popup->Visible());
    EXPECT_EQ(CurrentUIState(), IN_IMPORT);
  }
  screen.onPost = nullptr;
  EXPECT_THAT(StoredTitles(), ::testing::IsEmpty());
}

// Two attempts queued at once (two Enters read together): the second waits for the user to read
// the first one's error, and one made while an import asks about its duplicates leaves that
// import and its question alone. Before, the second attempt went on to its own question while the
// first one's error was on its way, and the question stayed behind in the popup's state.
TEST_F(ImportFlowTest, AnAttemptQueuedBehindAnotherIsNotMadeUntilTheFirstIsAnswered) {
  Exec("INSERT INTO books (title) VALUES ('Dune')");
  Start();
  const std::string held = Write("held.csv", "title\nDune\nEmma\n");
  const std::string broken = Write("broken.csv", "title,author\n\"never closed,x\n");
  screen.inner.InjectKey(key::Rune, U'i');
  Settle();

  screen.PostEvent(NewEventAttemptImport(broken));
  screen.PostEvent(NewEventAttemptImport(held));
  Settle();
  EXPECT_THAT(ErrorShown(), HasSubstr("parse error on line 2"));
  EXPECT_EQ(CurrentUIState(), IN_IMPORT);
  EXPECT_FALSE(app->Tree().questionPopup->Visible());
  EXPECT_FALSE(app->Importing());

  // The error read, Enter in the popup is an attempt again.
  screen.inner.InjectKey(key::Enter, U'\r');
  Settle();
  Import(held);
  ASSERT_EQ(CurrentUIState(), IN_DUPLICATES);
  screen.PostEvent(NewEventAttemptImport(broken));
  Settle();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(CurrentUIState(), IN_DUPLICATES);
  EXPECT_TRUE(app->Tree().questionPopup->Visible());
  screen.inner.InjectKey(key::Rune, U's');
  Settle();
  EXPECT_THAT(StoredTitles(), ElementsAre("Dune", "Emma"));
  EXPECT_EQ(CurrentUIState(), IN_MENU);
  EXPECT_FALSE(app->Tree().questionPopup->Visible());
}

TEST_F(ImportFlowTest, ImportingTwiceAndAddingAnywayListsEveryTitleTwice) {
  Start();
  const std::string path = Write("two.csv", "Title,Author\nDune,Frank Herbert\nEmma,Jane Austen\n");
  Import(path);
  Import(path);
  EXPECT_EQ(CurrentUIState(), IN_DUPLICATES);
  screen.inner.InjectKey(key::Rune, U'a');
  Settle();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_THAT(ListedTitles(), ElementsAre("Dune", "Emma", "Dune", "Emma"));
  EXPECT_EQ(app->Tree().fileSelector->Text(), path);  // the line keeps what was typed
}

TEST_F(ImportFlowTest, FilesThatAddNothing) {
  struct Case {
    const char* name;
    std::string content;  // empty: the path is the directory itself
    std::string error;
    bool popupOpen;
  };
  const std::vector<Case> cases = {
      {"a header only", kHeader, "", false},
      {"an empty file", "", "file1.csv: the file is empty", true},
      {"a fourth row with a field too many", "title,authors\nA,a\nB,b\nC,c\nD,d,extra\nE,e\n",
       "record on line 5: wrong number of fields", true},
  };
  Start();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->Tree().errorPopup->SetVisible(false);
    Import(Write("file" + std::to_string(n++) + ".csv", c.content));
    EXPECT_EQ(ErrorShown(), c.error);
    EXPECT_EQ(app->Tree().popup->Visible(), c.popupOpen);
    EXPECT_EQ(CurrentUIState(), c.popupOpen ? IN_IMPORT : IN_MENU);
    EXPECT_THAT(StoredTitles(), ::testing::IsEmpty());
  }
}

TEST_F(ImportFlowTest, ADirectoryShowsTheReadError) {
  Start();
  Import(dir.string());
  EXPECT_EQ(ErrorShown(), "read " + dir.string() + ": is a directory");
  EXPECT_TRUE(app->Tree().popup->Visible());
  EXPECT_EQ(CurrentUIState(), IN_IMPORT);
}

TEST_F(ImportFlowTest, AMissingPathKeepsThePopupOpenAndACorrectedOneImports) {
  Start();
  const std::string path = Write("books.csv", "title\nDune\n");
  Import(path + " ");  // a blank at the end names another file
  EXPECT_EQ(ErrorShown(), "open " + path + " : no such file or directory");
  EXPECT_TRUE(app->Tree().popup->Visible());
  EXPECT_EQ(CurrentUIState(), IN_IMPORT);
  // The turn ended early: no frame was drawn for the failed attempt; the error's turn draws it.
  EXPECT_THAT(screen.inner.Row(11), HasSubstr("│ open " + dir.string()));

  screen.inner.InjectKey(key::Enter, U'\r');  // closes the error popup only
  Settle();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(CurrentUIState(), IN_IMPORT);

  Import("");  // an empty path fails to open the same way
  EXPECT_EQ(ErrorShown(), "open : no such file or directory");
  screen.inner.InjectKey(key::Escape);  // closes the error popup, the import popup stays
  Settle();
  EXPECT_EQ(CurrentUIState(), IN_IMPORT);
  app->Tree().fileSelector->SetText(path + " ");

  screen.inner.InjectKey(key::Backspace2, 127);
  screen.inner.InjectKey(key::Enter, U'\r');
  Settle();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_THAT(ListedTitles(), ElementsAre("Dune"));
  EXPECT_EQ(CurrentUIState(), IN_MENU);
}

// The stored books join the collection with the IDs the server gave them; nothing is read back.
TEST_F(ImportFlowTest, AnImportPatchesTheCollectionWithoutAReload) {
  Exec("INSERT INTO books (title) VALUES ('Kept')");
  Start();
  const std::string path = Write("two.csv", "title\nDune\nEmma\n");
  Import(path);
  // Were the collection read again after the import, it would fail.
  Exec("RENAME TABLE books TO books_away");
  Settle();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_THAT(ListedTitles(), ElementsAre("Kept", "Dune", "Emma"));
  const collection::Collection& c = GetCollection(state);
  EXPECT_EQ(c.Find(2)->Title, "Dune");
  EXPECT_EQ(c.Find(3)->Title, "Emma");
  Exec("RENAME TABLE books_away TO books");
  EXPECT_THAT(StoredTitles(), ElementsAre("Kept", "Dune", "Emma"));
}

// Into an empty collection: the list selects the first book and the details show it.
TEST_F(ImportFlowTest, AfterAnImportTheDetailsShowTheSelectedBook) {
  Start();
  Import(Write("one.csv", "title,author\nDune,Frank Herbert\n"));
  EXPECT_THAT(screen.inner.Row(1), StartsWith("│ Dune <"));
  EXPECT_THAT(screen.inner.Row(1), HasSubstr("Title: Dune"));
  EXPECT_THAT(screen.inner.Row(2), HasSubstr("Authors: Frank Herbert"));
}

TEST_F(ImportFlowTest, HundredsOfFailingRowsStillCloseThePopup) {
  Start();
  std::string csv = "title,isbn-10\n";
  for (int i = 0; i < 300; ++i)
    csv += "Book " + std::to_string(i) + ",isbn-too-long-" + std::to_string(i) + "\n";
  csv += "Last,\n";
  Import(Write("many.csv", csv));
  EXPECT_FALSE(app->Tree().popup->Visible());
  EXPECT_EQ(CurrentUIState(), IN_MENU);
  EXPECT_THAT(ErrorShown(), HasSubstr("isbn10"));
  EXPECT_THAT(ListedTitles(), ElementsAre("Last"));
}

TEST_F(ImportFlowTest, ALongImportShowsItsProgressInThePopup) {
  Start();
  std::string csv = "title,isbn-10\n";
  for (int i = 0; i < 130; ++i)
    csv += "Book " + std::to_string(i) + (i % 60 == 1 ? ",12345678901\n" : ",\n");
  const std::string path = Write("long.csv", csv);
  screen.inner.InjectKey(key::Rune, U'i');
  Settle();
  std::vector<std::string> progress;  // the popup's row below the path at every frame shown
  screen.onShow = [&] { progress.push_back(screen.inner.Row(6)); };
  // Drawn from the first slice on, as an import that runs long draws after a quarter second, in
  // slices of 64 rows.
  app->SetImportProgressTiming(ImportProgressTiming{.quiet = {}, .every = {}, .rows = 64});
  Import(path);
  screen.onShow = nullptr;
  // The frame of the Enter's turn comes before the first slice's.
  std::erase_if(progress, [](const std::string& row) { return !row.contains("books"); });
  ASSERT_GE(progress.size(), 4U);
  // Two columns into the popup's frame (a column in from the screen's edge at 80 columns), one
  // row below the path, cut before the frame's right edge.
  EXPECT_EQ(progress.front(), "││ 64 books read" + std::string(62, ' ') + "││");
  EXPECT_THAT(progress, ::testing::Contains(HasSubstr("│ 128 books read ")));
  EXPECT_THAT(progress,
              ::testing::Contains(HasSubstr("│ 130 books read, 0 of 130 stored, 0 refused ")));
  EXPECT_THAT(progress,
              ::testing::Contains(HasSubstr("│ 130 books read, 62 of 130 stored, 2 refused ")));
  EXPECT_THAT(progress,
              ::testing::Contains(HasSubstr("│ 130 books read, 125 of 130 stored, 3 refused ")));
  EXPECT_THAT(screen.inner.Row(6), Not(HasSubstr("books read")));
  EXPECT_EQ(ListedTitles().size(), 127U);
  // One popup for the refused rows, with their lines, and the summary on the list's edge.
  EXPECT_THAT(ErrorShown(), StartsWith("3 rows refused (all of them in " + stateDir.string() +
                                       "/tomekit-import-"));
  EXPECT_THAT(ErrorShown(), HasSubstr("; line 3: Error 1406 (22001): Data too long for column "
                                      "'isbn10' at row 1; line 63: "));
  // The log lists every refused row, in the state directory that the import made for the user
  // alone (nothing beside the books), and the summary names it.
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(stateDir)) {
    if (entry.path().filename().string().starts_with("tomekit-import-")) logs.push_back(entry);
  }
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_EQ(app->Tree().status->Text(),
            " long.csv: 130 read, 127 stored, 3 refused, listed in " + logs[0].string() + " ");
  // Too long for the book box's edge at 80 columns even with the path shortened: it opens whole
  // in the message popup.
  EXPECT_TRUE(app->Tree().messagePopup->Visible());
  EXPECT_THAT(app->Tree().messageText->Text(), HasSubstr(logs[0].string()));
  EXPECT_EQ(std::filesystem::status(stateDir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(logs[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tomekit-import-")) << entry.path();
  }
  std::ifstream log(logs[0]);
  std::string first, line;
  std::getline(log, first);
  EXPECT_EQ(first, path);
  int refused = 0;
  while (std::getline(log, line)) refused += line.starts_with("line ") ? 1 : 0;
  EXPECT_EQ(refused, 3);
}

// The names a second Tab listed share the progress's row: the import takes the row for itself.
TEST_F(ImportFlowTest, TheProgressTakesTheRowOfTheListedNames) {
  Start();
  std::string csv = "title\n";
  for (int i = 0; i < 130; ++i) csv += "Book " + std::to_string(i) + "\n";
  const std::string path = Write("long-1.csv", csv);
  Write("long-2.csv", csv);
  screen.inner.InjectKey(key::Rune, U'i');
  Settle();
  app->Tree().fileSelector->SetText((dir / "long-").string());
  for (int i = 0; i < 2; ++i) {
    screen.inner.InjectKey(key::Tab, U'\t');
    Settle();
  }
  ASSERT_THAT(screen.inner.Row(6), HasSubstr("│ long-1.csv "));
  ASSERT_THAT(screen.inner.Row(7), HasSubstr("│ long-2.csv "));
  std::vector<std::string> progress;
  screen.onShow = [&] { progress.push_back(screen.inner.Row(6)); };
  app->SetImportProgressTiming(ImportProgressTiming{.quiet = {}, .every = {}, .rows = 64});
  Import(path);
  screen.onShow = nullptr;
  ASSERT_FALSE(progress.empty());
  EXPECT_THAT(progress, ::testing::Each(Not(HasSubstr("long-1.csv"))));
  EXPECT_THAT(screen.inner.ToString(), Not(HasSubstr("long-2.csv")));
  EXPECT_THAT(progress, ::testing::Contains(HasSubstr("│ 64 books read ")));
  // Opened again, the popup lists nothing either.
  screen.inner.InjectKey(key::Rune, U'i');
  Settle();
  EXPECT_THAT(screen.inner.Row(6), Not(HasSubstr("long-2.csv")));
}

// Esc during an import stops it between two slices: while the file is checked, before anything is
// stored, after the batch in the store's hands. What was committed stays and is listed; the summary
// says so.
TEST_F(ImportFlowTest, EscStopsAnImportBetweenBatches) {
  Start();
  std::string csv = "title\n";
  for (int i = 0; i < 10000; ++i) csv += "Book " + std::to_string(i) + "\n";
  const std::string path = Write("big.csv", csv);
  app->SetImportProgressTiming(ImportProgressTiming{.quiet = {}, .every = {}, .rows = 4096});
  struct Case {
    std::string pressAt;  // Esc is typed while this progress line is shown
    std::size_t read;
    std::size_t stored;
  };
  const Case cases[] = {{"4,096 books read", 4096, 0},
                        {"0 of 10,000 stored", 10000, 0},
                        // the batch handed to the store meanwhile is stored too
                        {"4,096 of 10,000 stored", 10000, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressAt);
    Exec("DELETE FROM books");
    SetCollection(state, std::make_shared<collection::Collection>());
    screen.inner.InjectKey(key::Rune, U'i');
    Settle();
    app->Tree().fileSelector->SetText(path);
    bool pressed = false;
    screen.onShow = [&] {
      if (!pressed && screen.inner.Row(6).find(c.pressAt) != std::string::npos) {
        screen.inner.InjectKey(key::Escape);
        pressed = true;
      }
    };
    screen.inner.InjectKey(key::Enter, U'\r');
    Settle();
    screen.onShow = nullptr;
    ASSERT_TRUE(pressed);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), std::to_string(c.stored));
    EXPECT_EQ(ListedTitles().size(), c.stored);
    EXPECT_THAT(screen.inner.Row(23), HasSubstr("big.csv: " + FormatCount(c.read) + " read, " +
                                                FormatCount(c.stored) + " stored, cancelled"));
    EXPECT_EQ(CurrentUIState(), IN_MENU);
  }
}

// Books already held: the question, then skip, add or cancel.
TEST_F(ImportFlowTest, BooksAlreadyHeldAreAskedAbout) {
  Start();
  Import(Write("first.csv", "title,author,isbn-13\nDune,Frank Herbert,9780441172719\n"));
  const std::string again = Write(
      "again.csv", "title,author,isbn-13\nDune (again),F. H.,9780441172719\nEmma,Jane Austen,\n");
  struct Case {
    char32_t answer;
    std::vector<std::string> listed;
    std::string summary;
  };
  const Case cases[] = {
      {U'\x1b', {"Dune"}, ""},
      {U's', {"Dune", "Emma"}, "again.csv: 2 read, 1 stored, 1 skipped"},
      {U'a', {"Dune", "Emma", "Dune (again)", "Emma"}, "again.csv: 2 read, 2 stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    Import(again);
    EXPECT_EQ(CurrentUIState(), IN_DUPLICATES);
    EXPECT_THAT(screen.inner.ToString(),
                HasSubstr(c.answer == U'a' ? "2 of 2 books are already in your collection"
                                           : "1 of 2 books are already in your collection"));
    EXPECT_THAT(screen.inner.ToString(), HasSubstr("(s)kip them (a)dd anyway (u)pdate them (esc) cancel"));
    if (c.answer == U'\x1b') {
      screen.inner.InjectKey(key::Escape);
    } else {
      screen.inner.InjectKey(key::Rune, c.answer);
    }
    Settle();
    EXPECT_THAT(ListedTitles(), ::testing::ElementsAreArray(c.listed));
    if (c.summary.empty()) {
      EXPECT_EQ(CurrentUIState(), IN_IMPORT);  // back in the popup, nothing stored
      screen.inner.InjectKey(key::Escape);
      Settle();
    } else {
      EXPECT_THAT(screen.inner.Row(23), HasSubstr(c.summary));
    }
  }
}

// What the reader could not take shows as the server's refusals do, and what it read in an unusual
// way is said in the summary.
TEST_F(ImportFlowTest, TheReadersRefusalsAndNotesReachTheUser) {
  Start();
  // No column means anything here: refused before anything is stored, the popup kept.
  Import(Write("names.csv", "Name,Writer,Code\nDune,Frank Herbert,1\nEmma,Jane Austen,2\n"));
  EXPECT_EQ(ErrorShown(),
            "names.csv: no column of this file is one that tomekit reads (Name, Writer, Code); its "
            "columns are title, author, authorlast, isbn-10, isbn-13, format, genre, publisher, "
            "series, volume, year, signed, description, notes, coverurl, childrens, status, owned, "
            "rating, review, tags, location, pages, language, added, readings, lent-to, lent-on, "
            "due");
  EXPECT_EQ(CurrentUIState(), IN_IMPORT);
  EXPECT_THAT(StoredTitles(), ::testing::IsEmpty());
  app->Tree().errorPopup->SetVisible(false);

  // Rows without a title are refused with their lines, in the popup and the summary.
  Import(Write("untitled.csv", "author,year\nFrank Herbert,1965\nJane Austen,1815\n"));
  EXPECT_THAT(
      ErrorShown(),
      AllOf(StartsWith("2 rows refused (all of them in " + stateDir.string() + "/tomekit-import-"),
            HasSubstr("; line 2: no title: the file has no column of titles; line 3: ")));
  EXPECT_THAT(app->Tree().status->Text(),
              AllOf(StartsWith(" untitled.csv: 2 read, 0 stored, 2 refused, listed in " +
                               stateDir.string() + "/tomekit-import-"),
                    ::testing::EndsWith(".log ")));
  EXPECT_THAT(StoredTitles(), ::testing::IsEmpty());
  app->Tree().errorPopup->SetVisible(false);

  Import(Write("semi.csv", "Title;Author;Signed\nDune;Frank Herbert;ja\nEmma;Jane Austen;no\n"));
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(app->Tree().status->Text(),
            " semi.csv (separated by semicolons): 2 read, 2 stored, 1 value of signed not "
            "understood, line 2 ");
  EXPECT_THAT(StoredTitles(), ElementsAre("Dune", "Emma"));

  // Every column nothing was taken from is named, and Libib's other items are counted; where the
  // edge is too short these notes give way, the counts never, and no popup opens for them.
  Import(Write("libib.csv",
               "item_type,title,ean_isbn13,moods,pace,content warnings,shelf of the year,status\n"
               "book,Ulysses,,,,,,Completed\nmusic,An album,,,,,,\n"));
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(app->Tree().status->Text(),
            " libib.csv (Libib): 1 read, 1 stored, 1 item that is not a book skipped, not kept: "
            "moods, pace, content warnings, shelf of the year ");
  EXPECT_TRUE(app->Tree().status->Fits());
  EXPECT_THAT(app->Tree().status->Shown(), HasSubstr(": 1 read, 1 stored"));
  EXPECT_THAT(app->Tree().status->Shown(), Not(HasSubstr("shelf of the year")));
  EXPECT_FALSE(app->Tree().messagePopup->Visible());
  EXPECT_THAT(StoredTitles(), ElementsAre("Dune", "Emma", "Ulysses"));
}

// The books an import adds to the collection are those a restart loads from the store: the notes
// trimmed as the store loads them, no empty author names, no author the one empty name.
TEST_F(ImportFlowTest, TheImportedBooksAreThoseARestartLoads) {
  Start();
  Import(Write("own.csv",
               "title,author,notes,signed,childrens\n"
               "Dune ,Frank Herbert; ; ,\"  first edition\n\",Yes,no\n"
               "Emma,,\" \u00A0\",,y\n"
               "\u6771\u4EAC,;Anna;,\tshelf 3\t,TRUE,0\n"));
  Import(Write("lt.tsv",
               "Book Id\tTitle\tPrimary Author\tSecondary Author\tComment\n"
               "1\tGood Omens\tPratchett, Terry\tGaiman, Neil\t signed \n"
               "2\tAnonymous\t\t\t\n"));
  EXPECT_EQ(ErrorShown(), "");
  auto loaded = store->GetAllBooks();
  ASSERT_TRUE(loaded) << loaded.error().Message();
  ASSERT_EQ(loaded->size(), 5U);
  const collection::Collection& held = GetCollection(state);
  EXPECT_EQ(held.Size(), loaded->size());
  for (const media::Book& b : *loaded) {
    SCOPED_TRACE(b.Title);
    const std::optional<media::Book> shown = held.Find(b.ID);
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, b);
  }
  EXPECT_EQ((*loaded)[0].Notes, "first edition");
  EXPECT_EQ((*loaded)[0].Authors, std::vector<std::string>{"Frank Herbert"});
  EXPECT_EQ((*loaded)[3].Authors, (std::vector<std::string>{"Terry Pratchett", "Neil Gaiman"}));
}

// A collection of books held, without the server: the duplicate check reads only the collection.
void HoldBooks(State& state, int n) {
  std::vector<media::Book> books(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    books[i].ID = i + 1;
    books[i].Title = "Held " + std::to_string(i);
    books[i].ISBN13 = std::to_string(9780000000000LL + i);
  }
  SetCollection(state, std::make_shared<collection::Collection>(std::move(books)));
}

// With many books held the check goes in slices: its progress moves from slice to slice, the
// titles are indexed only for a book without an ISBN, and Esc in the middle ends the import with
// nothing stored and no question.
TEST_F(ImportFlowTest, TheDuplicateCheckShowsItsProgressAndEscStopsIt) {
  Start();
  const std::string byISBN =
      Write("isbn.csv", "title,isbn-13\nNew,9781111111111\nHeld,9780000000007\n");
  const std::string byTitle = Write("title.csv", "title\nHeld 5\nNew\n");
  struct Case {
    std::string path;
    bool titles;  // the titles' slices show
  };
  for (const Case& c : {Case{byISBN, false}, Case{byTitle, true}}) {
    SCOPED_TRACE(c.path);
    HoldBooks(state, 1000);
    app->SetImportProgressTiming(ImportProgressTiming{.quiet = {}, .every = {}, .held = 100});
    std::vector<std::string> progress;
    screen.onShow = [&] {
      if (const std::string row = screen.inner.Row(6); row.contains("duplicates"))
        progress.push_back(row);
    };
    Import(c.path);
    screen.onShow = nullptr;
    EXPECT_EQ(CurrentUIState(), IN_DUPLICATES);
    EXPECT_THAT(screen.inner.ToString(), HasSubstr("1 of 2 books are already in your collection"));
    // A frame for every slice of 100 books held, each further on.
    ASSERT_GE(progress.size(), c.titles ? 18U : 9U);
    EXPECT_THAT(progress.front(), HasSubstr("looking for duplicates: 100 of 1,000 books held "));
    EXPECT_EQ(std::ranges::count_if(
                  progress, [](const std::string& r) { return r.contains("(titles)"); }) > 0,
              c.titles);
    screen.inner.InjectKey(key::Escape);
    Settle();
    EXPECT_EQ(CurrentUIState(), IN_IMPORT);
  }

  // Esc while the check runs.
  bool pressed = false;
  screen.onShow = [&] {
    if (!pressed && screen.inner.Row(6).contains("300 of 1,000 books held")) {
      screen.inner.InjectKey(key::Escape);
      pressed = true;
    }
  };
  std::vector<std::string> posted;
  screen.onPost = [&posted](const Event& ev) { posted.push_back(test_support::Describe(ev)); };
  Import(byISBN);
  screen.onShow = nullptr;
  screen.onPost = nullptr;
  ASSERT_TRUE(pressed);
  EXPECT_THAT(posted, ElementsAre("AttemptImport(" + byISBN + ")"));
  EXPECT_EQ(CurrentUIState(), IN_MENU);
  EXPECT_THAT(screen.inner.Row(23), HasSubstr("isbn.csv: 0 read, 0 stored, cancelled"));
  EXPECT_THAT(StoredTitles(), ::testing::IsEmpty());
}

// A signal that ends the program, arriving while the duplicate check runs, is acted on at the
// next look between two slices, long before the check would end.
TEST_F(ImportFlowTest, AnEndSignalDuringTheDuplicateCheckEndsAtTheNextSlice) {
  Start();
  HoldBooks(state, 1000);
  app->SetImportProgressTiming(ImportProgressTiming{.quiet = {}, .every = {}, .held = 100});
  const std::string path = Write("isbn.csv", "title,isbn-13\nHeld,9780000000007\n");
  bool arrived = false;
  int framesAfter = 0;
  screen.onShow = [&] {
    if (arrived) ++framesAfter;
    if (screen.inner.Row(6).contains("200 of 1,000 books held")) arrived = true;
  };
  int looksAfter = 0;
  screen.onSignals = [&] {
    if (!arrived) return;
    ++looksAfter;
    throw EndedBySignal{};
  };
  screen.inner.InjectKey(key::Rune, U'i');
  Settle();
  app->Tree().fileSelector->SetText(path);
  screen.inner.InjectKey(key::Enter, U'\r');
  EXPECT_THROW(
      {
        while (screen.inner.Pending() > 0 || app->Importing()) (void)app->Turn();
      },
      EndedBySignal);
  screen.onShow = nullptr;
  screen.onSignals = nullptr;
  EXPECT_TRUE(arrived);
  EXPECT_EQ(looksAfter, 1);   // the first look after it ended the loop
  EXPECT_EQ(framesAfter, 0);  // no slice of the check ran on
  EXPECT_TRUE(app->Importing());
}

}  // namespace
}  // namespace tomekit::app
