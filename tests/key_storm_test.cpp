// A storm of seeded random keys, resizes and errors through the main loop's turns against the
// private server. A weighted choice steers the keys toward those of the state the program is in
// (paths of files it holds already, exports onto a file that exists), so that every UI state is
// reached; the storm fails when one never is. After every key it checks what holds in any state:
// the selection inside the list, the details showing the selected book, the focus and the popups
// where the state says. It runs under the sanitizers, so a fault fails it too.
//
// TOMEKIT_STORM_KEYS is the number of keys (kDefaultKeys when unset), TOMEKIT_STORM_SEED the seed
// (kDefaultSeed when unset, so that a run of the suite plays the keys the last one did; `random`
// draws one): the same seed and count play the same keys.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_test_support.h"
#include "app/events.h"
#include "app/help.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/mysql.h"
#include "term/event.h"
#include "term/memory_screen.h"
#include "test_db.h"

namespace tomekit::app {
namespace {

namespace key = term::key;

// About a minute under the sanitizers.
constexpr long kDefaultKeys = 45000;
constexpr std::uint32_t kDefaultSeed = 1;

constexpr std::array kAllStates = {IN_MENU,   IN_BOOK,      IN_IMPORT,     IN_EDIT,   IN_DELETE,
                                   IN_EXPORT, IN_OVERWRITE, IN_DUPLICATES, IN_FILTER, IN_HELP,
                                   IN_STATS,  IN_CONFLICT,  IN_HISTORY,    IN_UNDO};

std::optional<long> FromEnvironment(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::strtol(v, nullptr, 10);
}

constexpr char32_t Ctrl(char c) {
  return static_cast<char32_t>(c - 'A' + 1);
}

struct Key {
  int code = key::Rune;
  char32_t rune = 0;
  std::uint8_t mods = term::mod::None;
  std::u32string paste{};  // when not empty, pasted text instead of a key
};

Key Rune(char32_t r) {
  return {key::Rune, r};
}
Key Code(int code) {
  return {code, 0};
}
// A control key as the terminal sends it: the control character as its code and its rune.
Key Control(char c) {
  return {static_cast<int>(Ctrl(c)), Ctrl(c)};
}

// One weighted entry of a state's steering: the keys it types, in order.
struct Move {
  int weight;
  std::vector<Key> keys;
};

class KeyStormTest : public testdb::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    store = NewMigratedStore();
    ASSERT_NE(store, nullptr);
    // Another instance's connection, which changes books between keys.
    other = NewStore();
    ASSERT_NE(other, nullptr);
    dir = std::filesystem::temp_directory_path() /
          ("tomekit-storm-" + std::to_string(getpid()) + "-" + DBName());
    std::filesystem::create_directories(dir / "a-directory");
    std::ofstream(dir / "three.csv") << "title,author,year\nDune,Frank Herbert,1965\n"
                                        "\"Emma, again\",Jane Austen,1815\n漢字の本,著者,2001\n";
    std::ofstream(dir / "broken.csv") << "title,author\n\"never closed,x\n";
    // Ctrl-X in a text area runs the user's editor: here one that adds a word to the file.
    const std::filesystem::path editor = dir / "editor";
    std::ofstream(editor) << "#!/bin/sh\nprintf ' storm' >> \"$1\"\n";
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    ::setenv("VISUAL", editor.c_str(), 1);
    // A path typed without its directory is the working directory's, as in the program.
    before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!before.empty()) std::filesystem::current_path(before, ignored);
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    DatabaseTest::TearDown();
  }

  // A new loop over what the store holds, as start-up makes it.
  void Start() {
    harness.UseStore(*store);
    harness.StartFromStore(dir.string());
    app = &harness.Application();
  }

  // What must hold after every turn; the first thing that does not, or the empty text. `pane` is
  // the state the keys are in, or under the help popup the state it was opened from.
  std::string Broken(UIState ui, UIState pane) {
    const ScreenTree& t = app->Tree();
    const ui::List& list = *t.titles;
    if (list.Count() == 0 ? list.Selected() != 0
                          : list.Selected() < 0 || list.Selected() >= list.Count()) {
      return "the selection " + std::to_string(list.Selected()) + " is outside the list of " +
             std::to_string(list.Count());
    }
    // The details show the selected book as the collection holds it; the book pane keeps the book
    // it edits (a new one, or one the filter no longer lists) until it is left.
    const media::Book* shown = t.activeBookDetails->Book();
    const std::int64_t shownID = shown != nullptr ? shown->ID : 0;
    const bool inBook = pane == IN_BOOK || pane == IN_EDIT;
    if (!(inBook && shownID == 0)) {
      if (!inBook && shownID != list.SelectedID()) {
        return "the details show book " + std::to_string(shownID) + ", the list selects " +
               std::to_string(list.SelectedID());
      }
      const std::optional<media::Book> held = GetCollection(state).Find(shownID);
      if (shownID != 0 && (!held || !(*held == *shown))) {
        return "the details show book " + std::to_string(shownID) + " not as it is held";
      }
    }
    const bool listFocused = (pane == IN_MENU || pane == IN_FILTER) && ui != IN_CONFLICT;
    if (t.menu->Style() != (listFocused ? t.palette.active : t.palette.inactive)) {
      return std::string("the list is ") + (listFocused ? "not " : "") + "in focus";
    }
    if (t.activeBook->Style() != (inBook ? t.palette.active : t.palette.inactive)) {
      return std::string("the book pane is ") + (inBook ? "not " : "") + "in focus";
    }
    if (inBook) {
      const ui::BookDetails& d = *t.activeBookDetails;
      if (d.SelectedRow() < 0 || d.SelectedRow() >= d.RowCount()) {
        return "the book pane selects row " + std::to_string(d.SelectedRow()) + " of " +
               std::to_string(d.RowCount());
      }
    }
    struct Shown {
      const char* what;
      bool visible;
      bool wanted;
    };
    const Shown shownWidgets[] = {
        {"the import popup", t.popup->Visible(), pane == IN_IMPORT || pane == IN_DUPLICATES},
        {"the export popup", t.exportPopup->Visible(), pane == IN_EXPORT || pane == IN_OVERWRITE},
        {"the question", t.questionPopup->Visible(),
         pane == IN_DELETE || pane == IN_OVERWRITE || pane == IN_DUPLICATES || pane == IN_RETURN ||
             pane == IN_UNDO || ui == IN_CONFLICT},
         // The undo question asked from the history shows over it.
         {"the history", t.historyPopup->Visible(),
          pane == IN_HISTORY || (pane == IN_UNDO && t.historyPopup->Visible())},
        {"the lend popup", t.lendPopup->Visible(), pane == IN_LEND},
        {"the help", t.helpPopup->Visible(), ui == IN_HELP},
        {"the statistics", t.statsPopup->Visible(), pane == IN_STATS},
        {"the open row", t.activeBookDetails->RowOpen(), pane == IN_EDIT},
    };
    for (const Shown& s : shownWidgets) {
      if (s.visible != s.wanted) return std::string(s.what) + (s.visible ? " shows" : " is hidden");
    }
    return {};
  }

  std::unique_ptr<database::MySQL> store;
  std::unique_ptr<database::MySQL> other;
  std::filesystem::path dir;
  std::filesystem::path before;  // the working directory before the test
  // The in-memory screen orders its events as a terminal does: the keys typed (injected) wait
  // behind every event the program posts, so that several keys typed at once are handled as the
  // program meets them.
  test_support::AppHarness<> harness;
  term::MemoryScreen<Event>& screen = harness.Memory();
  State& state = harness.state;
  App* app = nullptr;
};

TEST_F(KeyStormTest, SeededKeysReachEveryStateAndKeepItsInvariants) {
  const long keys = FromEnvironment("TOMEKIT_STORM_KEYS").value_or(kDefaultKeys);
  const char* const asked = std::getenv("TOMEKIT_STORM_SEED");
  const auto seed = asked != nullptr && std::string_view(asked) == "random"
                        ? static_cast<std::uint32_t>(std::random_device{}())
                        : static_cast<std::uint32_t>(
                              FromEnvironment("TOMEKIT_STORM_SEED").value_or(kDefaultSeed));
  const std::string repeat =
      "TOMEKIT_STORM_SEED=" + std::to_string(seed) + " TOMEKIT_STORM_KEYS=" + std::to_string(keys);
  SCOPED_TRACE(repeat);
  // Also told before the storm, for a fault that ends the process.
  std::printf("the storm: %s\n", repeat.c_str());
  std::fflush(stdout);
  std::mt19937 rng(seed);
  const auto chance = [&rng](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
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
  // A path typed over what the line holds, then Enter: pasted, or typed a key at a time.
  const auto typePath = [&](const std::filesystem::path& path) {
    std::vector<Key> typed = {Code(key::End), Control('U')};
    if (chance(50)) {
      const std::string text = path.string();
      typed.push_back(Key{.paste = std::u32string(text.begin(), text.end())});
    } else {
      for (const char c : path.string()) typed.push_back(Rune(static_cast<unsigned char>(c)));
    }
    typed.push_back({key::Enter, U'\r'});
    return typed;
  };
  const std::vector<std::string> importNames = {"three.csv", "three.csv", "broken.csv",
                                                "a-directory", "missing.csv"};
  const std::vector<std::string> exportNames = {"books.csv", "other.csv", "a-directory",
                                                "no-such-directory/books.csv"};
  // The steering of each state: mostly the keys that move to another state.
  const auto steering = [&](UIState s) -> std::vector<Move> {
    const Key enter{key::Enter, U'\r'};
    const Key esc = Code(key::Escape);
    switch (s) {
      case IN_MENU:
        return {{4, {Rune(U'i')}},      {4, {Rune(U'e')}},      {4, {enter}},
                {2, {Rune(U'n')}},      {3, {Rune(U'd')}},      {1, {Code(key::Delete)}},
                {3, {Rune(U'/')}},      {2, {Rune(U'?')}},      {1, {Rune(U's')}},
                {3, {Code(key::Down)}}, {2, {Rune(U'k')}},      {1, {Code(key::PageDown)}},
                {1, {Code(key::End)}},  {1, {Code(key::Home)}}, {1, {esc}},
                {1, {Rune(U'q')}},      {1, {Control('C')}},    {2, {Rune(U't')}},
                {2, {Rune(U'l')}},      {3, {Rune(U'u')}},      {1, {Control('R')}},
                {2, {Rune(U'h')}}};
      case IN_BOOK:
        return {{3, {Code(key::Down)}}, {2, {Code(key::Up)}}, {5, {enter}}, {3, {esc}},
                {1, {Rune(U'?')}},      {1, {Control('C')}}};
      case IN_EDIT:
        return {{4, {Rune(U'1')}},      {3, {Rune(U'x')}}, {2, {Code(key::Backspace2)}},
                {1, {Control('U')}},    {4, {enter}},      {2, {esc}},
                {1, {Code(key::Left)}}, {1, {Rune(U'é')}}};
      case IN_IMPORT: {
        std::vector<Move> m = {{1, {{key::Tab, U'\t'}}}, {2, {esc}}, {1, {Control('C')}}};
        for (const std::string& name : importNames) m.push_back({2, typePath(dir / name)});
        // The export read back (while it is small; see inject).
        m.push_back({1, typePath(dir / "books.csv")});
        return m;
      }
      case IN_DUPLICATES:
        return {{3, {Rune(U's')}}, {3, {Rune(U'a')}}, {2, {esc}}};
      case IN_EXPORT: {
        std::vector<Move> m = {{8, {enter}}, {1, {{key::Tab, U'\t'}}}, {2, {esc}}};
        for (const std::string& name : exportNames) m.push_back({1, typePath(dir / name)});
        return m;
      }
      case IN_LEND:
        return {{2, {Rune(U'a')}}, {2, {{key::Tab, U'\t'}}}, {3, {enter}}, {2, {esc}}};
      case IN_OVERWRITE:
      case IN_DELETE:
      case IN_RETURN:
      case IN_UNDO:
        return {{3, {Rune(U'y')}}, {2, {Rune(U'n')}}, {2, {esc}}};
      case IN_CONFLICT:
        return {{2, {Rune(U'k')}}, {2, {Rune(U't')}}, {2, {esc}}};
      case IN_HISTORY:
        return {{2, {Code(key::Down)}}, {2, {Rune(U'u')}}, {2, {esc}}, {1, {Rune(U'q')}}};
      case IN_FILTER:
        return {{3, {Rune(U'e')}},
                {2, {Rune(U'a')}},
                {1, {Rune(U'漢')}},
                {2, {Rune(U' ')}},
                {2, {Code(key::Backspace2)}},
                {3, {enter}},
                {2, {esc}},
                {2, {Code(key::Down)}},
                {1, {Code(key::Up)}}};
      case IN_HELP:
        return {{2, {esc}}, {1, {Rune(U'x')}}, {1, {enter}}};
      case IN_STATS:
        return {{2, {Code(key::Down)}}, {1, {Code(key::PageDown)}},
                {1, {Code(key::Up)}},   {2, {esc}},
                {2, {Rune(U'q')}},      {1, {Rune(U'?')}}};
    }
    return {};
  };
  const auto choose = [&](const std::vector<Move>& moves) -> std::vector<Key> {
    std::vector<int> weights;
    weights.reserve(moves.size());
    for (const Move& m : moves) weights.push_back(m.weight);
    std::discrete_distribution<std::size_t> d(weights.begin(), weights.end());
    return moves[d(rng)].keys;
  };

  Start();
  std::map<UIState, long> reached;  // turns that ended in each UI state
  long played = 0;                  // keys typed and events posted
  long turns = 0;
  long quits = 0;
  long withError = 0;
  std::deque<Key> planned;  // the rest of a steered move, played while its state lasts
  UIState plannedFor = IN_MENU;
  std::deque<std::string> lastKeys;  // told with a failure
  const auto tell = [&lastKeys](std::string what) {
    lastKeys.push_back(std::move(what));
    if (lastKeys.size() > 12) lastKeys.pop_front();
  };
  // Puts path in the line in place of what it holds.
  const auto retype = [&](const std::filesystem::path& path) {
    const std::string text = path.string();
    screen.Inject(term::KeyEvent(key::End, 0));
    screen.Inject(term::KeyEvent(Control('U').code, Control('U').rune));
    screen.Inject(term::PasteEvent(std::u32string(text.begin(), text.end())));
  };
  const auto inject = [&](const Key& k) {
    ++played;
    if (k.code == key::Enter && GetUIState(state) == IN_EXPORT) {
      // An export writes where its line says: never outside the test's directory.
      std::error_code ignored;
      const std::filesystem::path to =
          std::filesystem::absolute(app->Tree().exportPath->Text(), ignored).lexically_normal();
      if (!to.string().starts_with(dir.string() + "/")) retype(dir / "books.csv");
    } else if (k.code == key::Enter && GetUIState(state) == IN_IMPORT) {
      // An export read back and added again doubles the collection: only small ones are.
      std::error_code absent;
      if (std::filesystem::file_size(app->Tree().fileSelector->Text(), absent) > 4096 && !absent)
        retype(dir / "three.csv");
    }
    if (!k.paste.empty()) {
      screen.Inject(term::PasteEvent(k.paste));
      tell("paste of a path");
      return;
    }
    screen.Inject(term::KeyEvent(k.code, k.rune, k.mods));
    tell("key " + std::to_string(k.code) + " " + std::to_string(static_cast<long>(k.rune)));
  };

  while (played < keys) {
    const UIState ui = GetUIState(state);
    const bool error = app->Tree().errorPopup->Visible();
    if (!planned.empty() && (error || ui != plannedFor)) planned.clear();
    const int what = pick(0, 99);
    if (!planned.empty()) {
      inject(planned.front());
      planned.pop_front();
    } else if (what < 55) {
      // Steered: the error popup's keys while it shows, the state's own keys otherwise, now and
      // then any key of the state's table (those added later too).
      const std::span<const KeyBinding> table = KeyBindings(ui);
      std::vector<Key> move;
      if (error) {
        move = choose({{4, {{key::Enter, U'\r'}}}, {4, {Code(key::Escape)}}, {1, {Control('C')}}});
      } else if (!table.empty() && chance(15)) {
        const KeyBinding& b =
            table[static_cast<std::size_t>(pick(0, static_cast<int>(table.size()) - 1))];
        move = {{b.key, b.key == key::Rune ? b.rune : 0}};
      } else {
        move = choose(steering(ui));
      }
      planned.assign(move.begin(), move.end());
      plannedFor = ui;
      inject(planned.front());
      planned.pop_front();
    } else if (what < 67) {
      inject(Rune(randomRune()));
    } else if (what < 79) {
      // Every code from the control characters to past the last function key, modifiers too.
      const int code = pick(0, key::Unknown + 2);
      inject({code, chance(50) ? static_cast<char32_t>(code) : randomRune(),
              static_cast<std::uint8_t>(chance(80) ? 0 : pick(0, 7))});
    } else if (what < 89) {
      const bool tiny = chance(50);
      const int w = tiny ? pick(0, 12) : pick(0, 240);
      const int h = tiny ? pick(0, 8) : pick(0, 80);
      screen.Resize(w, h);
      ++played;
      tell("resize " + std::to_string(w) + "x" + std::to_string(h));
    } else if (what < 92) {
      std::u32string text;
      for (int n = pick(0, 40); n > 0; --n) text.push_back(chance(90) ? randomRune() : U'\n');
      screen.Inject(term::PasteEvent(std::move(text)));
      ++played;
      tell("paste");
    } else if (what < 93) {
      // Keys faster than frames: a few of the state's keys handled in one turn.
      for (int n = pick(2, 4); n > 0; --n) {
        for (const Key& k : choose(steering(ui))) inject(k);
      }
    } else if (what < 95) {
      screen.PostEvent(NewEventError(Error(
          std::string(static_cast<std::size_t>(pick(0, 300)), static_cast<char>(pick('a', 'z'))))));
      ++played;
      tell("error");
    } else if (what < 97) {
      // Another instance changes a book (its title, or deletes it), and the program takes its
      // idle step now and then: a save meets the change, a look patches it in.
      const collection::Collection& c = GetCollection(state);
      if (c.Size() > 0 && chance(70)) {
        const auto all = c.All();
        const std::int64_t id =
            all[static_cast<std::size_t>(pick(0, static_cast<int>(all.size()) - 1))].ID();
        if (const auto held = other->GetBook(id); held && *held) {
          media::Book changed = **held;
          changed.Title += " (elsewhere)";
          const bool deleted = chance(20);
          (void)(deleted ? other->DeleteBook(id) : other->UpdateBook(**held, changed));
          tell(std::string(deleted ? "deleted" : "changed") + " elsewhere: book " +
               std::to_string(id));
        }
      }
      if (chance(60)) {
        app->Idle();
        tell("idle");
      }
      ++played;
    } else {
      // A book that may not be held shown, then the selected one again, as the keys that move
      // the selection ask for it.
      const int id = pick(-2, 200);
      screen.PostEvent(NewEventLoadBook(id));
      screen.PostEvent(NewEventLoadBook(app->Tree().titles->SelectedID()));
      ++played;
      tell("load book " + std::to_string(id));
    }
    std::optional<LoopEnd> end;
    while (!end && screen.Pending() > 0) {
      ++turns;
      end = app->Turn();
    }
    if (end) {
      ASSERT_EQ(*end, LoopEnd::Quit);
      ++quits;
      planned.clear();
      // Keys read ahead behind the quit went with the program that ended, not to the next one.
      while (screen.PollEvent()) {
      }
      Start();  // a fresh program over the same store
      continue;
    }
    const UIState now = GetUIState(state);
    if (!lastKeys.empty()) lastKeys.back() += " -> state " + std::to_string(now);
    // Under the help lies the state whose keys it lists.
    UIState pane = now;
    // Under the conflict question lies the state the save was made from.
    if (now == IN_CONFLICT) pane = app->ConflictFrom().value_or(IN_MENU);
    if (now == IN_HELP) {
      const auto& lines = app->Tree().helpText->Lines();
      const auto* under = std::ranges::find_if(kAllStates, [&lines](UIState s) {
        return s != IN_HELP && HelpLines(KeyBindings(s)) == lines;
      });
      if (under == kAllStates.end()) FAIL() << "the help lists the keys of no state";
      pane = *under;
    }
    ++reached[now];
    if (app->Tree().errorPopup->Visible()) ++withError;
    if (const std::string broken = Broken(now, pane); !broken.empty()) {
      std::string last;
      for (const std::string& k : lastKeys) last += "\n  " + k;
      FAIL() << "after key " << played << " in state " << now << ": " << broken
             << "\nthe last keys:" << last << "\nthe screen:\n"
             << screen.ToString() << "\nrepeat with " << repeat;
    }
  }
  std::string states;
  for (const auto& [s, n] : reached) states += " " + std::to_string(s) + ":" + std::to_string(n);
  std::printf(
      "%ld keys, %ld turns, %ld quits, %ld turns with the error popup, %zu books at the end; "
      "turns by state:%s\n",
      played, turns, quits, withError, GetCollection(state).Size(), states.c_str());
  for (const UIState s : kAllStates) {
    EXPECT_GT(reached[s], 0) << "state " << s << " was never reached; repeat with " << repeat;
  }
  EXPECT_GT(withError, 0) << "repeat with " << repeat;
}

}  // namespace
}  // namespace tomekit::app
