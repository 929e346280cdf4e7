// A storm of random keys, resizes and errors through the main loop's turns, in whatever state the
// keys lead to, against the private server; it passes when nothing faults (the tests run under
// the sanitizers). TOMEKIT_STORM_SECONDS bounds it (5 s when unset), TOMEKIT_STORM_SEED repeats a
// run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/events.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/mysql.h"
#include "term/event.h"
#include "term/memory_screen.h"
#include "test_db.h"

namespace tomekit::app {
namespace {

namespace key = term::key;

std::optional<long> FromEnvironment(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::strtol(v, nullptr, 10);
}

class KeyStormTest : public testdb::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    store = NewMigratedStore();
    ASSERT_NE(store, nullptr);
    dir = std::filesystem::temp_directory_path() /
          ("tomekit-storm-" + std::to_string(getpid()) + "-" + DBName());
    std::filesystem::create_directories(dir / "a-directory");
    std::ofstream(dir / "three.csv") << "title,author,year\nDune,Frank Herbert,1965\n"
                                        "\"Emma, again\",Jane Austen,1815\n漢字の本,著者,2001\n";
    std::ofstream(dir / "broken.csv") << "title,author\n\"never closed,x\n";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    DatabaseTest::TearDown();
  }

  // A new loop over what the store holds, as start-up makes it.
  void Start() {
    auto books = store->GetAllBooks();
    ASSERT_TRUE(books.has_value()) << books.error().Message();
    SetCollection(state, std::make_shared<collection::Collection>(std::move(*books)));
    app = std::make_unique<App>(*screen, state, *store, dir.string());
    app->FirstFrame();
  }

  std::unique_ptr<database::MySQL> store;
  std::filesystem::path dir;
  std::unique_ptr<term::MemoryScreen<Event>> screen =
      std::make_unique<term::MemoryScreen<Event>>(80, 24);
  State state;
  std::unique_ptr<App> app;
};

TEST_F(KeyStormTest, RandomKeysResizesAndErrorsInEveryStateNeverFault) {
  const auto seconds = std::chrono::seconds(FromEnvironment("TOMEKIT_STORM_SECONDS").value_or(5));
  const auto seed = static_cast<std::uint32_t>(
      FromEnvironment("TOMEKIT_STORM_SEED").value_or(std::random_device{}()));
  SCOPED_TRACE("TOMEKIT_STORM_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  const auto chance = [&rng](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };

  // The keys that move between the states come often, so that every state is reached again and
  // again; the rest of the key codes, control keys and characters of every kind fill the storm.
  const std::vector<std::pair<int, char32_t>> steering = {
      {key::Rune, U'i'}, {key::Enter, U'\r'},  {key::Escape, 0}, {key::Up, 0},
      {key::Down, 0},    {key::CtrlC, 3},      {key::CtrlZ, 26}, {key::CtrlBackslash, 28},
      {key::Rune, U'q'}, {key::Backspace2, 0}, {key::Left, 0},   {key::Right, 0},
  };
  const std::vector<std::string> paths = {"/three.csv", "/broken.csv", "/a-directory",
                                          "/missing.csv", ""};
  const auto randomRune = [&]() -> char32_t {
    switch (pick(0, 5)) {
      case 0:
        return static_cast<char32_t>(pick(0x20, 0x7E));
      case 1:
        return static_cast<char32_t>(pick(0, 0x1F));  // control characters as runes
      case 2:
        return static_cast<char32_t>(pick(0x300, 0x36F));  // combining marks
      case 3:
        return static_cast<char32_t>(pick(0x4E00, 0x9FFF));  // wide
      case 4:
        return static_cast<char32_t>(pick(0xD800, 0xDFFF));  // surrogates, never characters
      default:
        return static_cast<char32_t>(pick(0, 0x10FFFF + 16));
    }
  };

  Start();
  long turns = 0;
  long quits = 0;
  long imports = 0;
  std::map<int, long> inState;  // turns that ended in each UI state
  long withError = 0;
  const auto deadline = std::chrono::steady_clock::now() + seconds;
  while (std::chrono::steady_clock::now() < deadline) {
    const int what = pick(0, 99);
    if (what < 40) {
      const auto& [code, rune] = steering[static_cast<std::size_t>(pick(0, 11))];
      screen->InjectKey(code, rune);
    } else if (what < 60) {
      screen->InjectKey(key::Rune, randomRune());
    } else if (what < 75) {
      // Every code from the control characters to past the last function key.
      const int code = pick(0, key::Unknown + 2);
      screen->InjectKey(code, chance(50) ? static_cast<char32_t>(code) : randomRune());
    } else if (what < 85) {
      const bool tiny = chance(50);
      screen->Resize(tiny ? pick(0, 12) : pick(0, 240), tiny ? pick(0, 8) : pick(0, 80));
    } else if (what < 90) {
      screen->PostEvent(NewEventError(Error(
          std::string(static_cast<std::size_t>(pick(0, 300)), static_cast<char>(pick('a', 'z'))))));
    } else if (what < 93 && imports < 40) {
      // A path typed after the working directory, then Enter: an import in the import popup,
      // keys like any others elsewhere.
      ++imports;
      for (const char c : paths[static_cast<std::size_t>(pick(0, 4))]) {
        screen->InjectKey(key::Rune, static_cast<char32_t>(c));
      }
      screen->InjectKey(key::Enter, U'\r');
    } else {
      screen->PostEvent(NewEventLoadBook(pick(-2, 200)));
    }
    while (screen->Pending() > 0) {
      ++turns;
      const std::optional<LoopEnd> end = app->Turn();
      if (!end) {
        ++inState[GetUIState(state)];
        if (app->Tree().errorPopup->Visible()) ++withError;
        continue;
      }
      ASSERT_EQ(*end, LoopEnd::Quit);
      ++quits;
      Start();  // a fresh program over the same store
    }
  }
  std::string states;
  for (const auto& [s, n] : inState) states += " " + std::to_string(s) + ":" + std::to_string(n);
  std::printf(
      "%ld turns, %ld quits, %ld paths typed, %ld turns with the error popup; turns by "
      "state:%s\n",
      turns, quits, imports, withError, states.c_str());
  // The storm reaches the states there are now; states added later only spread it wider.
  EXPECT_GT(inState[IN_MENU], 0);
  EXPECT_GT(inState[IN_BOOK], 0);
  EXPECT_GT(inState[IN_IMPORT], 0);
  EXPECT_GT(withError, 0);
}

}  // namespace
}  // namespace tomekit::app
