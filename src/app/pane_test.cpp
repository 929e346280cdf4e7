// Long texts in the book pane: the selected row whole, a long row read a screenful at a time, the
// text area of several lines and the user's editor, on the in-memory screen and store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "media/fields.h"
#include "term/memory_screen.h"
#include "unicode/utf8.h"

namespace tomekit::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace key = term::key;

constexpr int kCtrlS = 'S' & 0x1F;
constexpr int kCtrlX = 'X' & 0x1F;
const int kNotesRow = media::FieldOf(&media::Book::Notes).row;
const int kDescriptionRow = media::FieldOf(&media::Book::Description).row;

std::string Words(std::size_t n) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i) out += (i > 1 ? " w" : "w") + std::to_string(i);
  return out;
}

std::vector<media::Book> Library() {
  std::vector<media::Book> books(2);
  books[0].ID = 1;
  books[0].Title =
      "The Hitchhiker's Guide to the Galaxy: the complete trilogy in five parts, with an "
      "introduction by the author";
  books[0].Authors = {"Douglas Adams"};
  books[0].Description = Words(800);
  books[0].Notes = "first line";
  books[1].ID = 2;
  books[1].Title = "Emma";
  return books;
}

class PaneTest : public ::testing::TestWithParam<term::Size> {
 public:
  void SetUp() override {
    screen = std::make_unique<term::MemoryScreen<Event>>(GetParam().width, GetParam().height);
    store = std::make_unique<database::MemoryStore>(Library());
    SetCollection(state, test_support::Share(Library()));
    app = std::make_unique<App>(*screen, state, *store, "/home/reader");
    app->FirstFrame();
    Settle();
  }
  void TearDown() override { app.reset(); }
  void Settle() {
    while (screen->Pending() > 0) ASSERT_EQ(app->Turn(), std::nullopt);
  }
  void Press(int code, char32_t rune = 0, std::uint8_t mods = term::mod::None) {
    screen->InjectKey(code, rune, mods);
    Settle();
  }
  void Type(std::u32string_view text) {
    for (const char32_t c : text) screen->InjectKey(key::Rune, c);
    Settle();
  }
  void Paste(std::u32string text) {
    screen->InjectPaste(std::move(text));
    Settle();
  }
  void OpenPaneAt(int row) {
    Press(key::Enter);
    for (int i = 0; i < row; ++i) Press(key::Down);
    ASSERT_EQ(app->Tree().activeBookDetails->SelectedRow(), row);
  }
  // The words "w<n>" the book pane shows.
  std::set<std::string> WordsShown() {
    std::set<std::string> out;
    const ui::Box& box = *app->Tree().activeBook;
    for (std::int64_t y = box.Y() + 1; y < box.Y() + box.H() - 1; ++y) {
      std::istringstream in(screen->Row(y));
      for (std::string w; in >> w;) {
        if (std::regex_match(w, std::regex("w[0-9]+"))) out.insert(w);
      }
    }
    return out;
  }
  // The mark on the pane's top edge: the last line in view and all the lines, or {0, 0}.
  std::pair<int, int> Mark() {
    std::smatch m;
    const std::string top = screen->Row(app->Tree().activeBook->Y());
    if (!std::regex_search(top, m, std::regex(" ([0-9]+)/([0-9]+) "))) return {0, 0};
    return {std::stoi(m[1]), std::stoi(m[2])};
  }
  // The book box's cells, row by row.
  std::string PaneText() {
    std::string out;
    const ui::Box& box = *app->Tree().activeBook;
    for (std::int64_t y = box.Y(); y < box.Y() + box.H(); ++y) {
      for (std::int64_t x = box.X(); x < box.X() + box.W(); ++x) {
        const auto& cell = screen->At(x, y);
        if (cell.continuation) continue;
        unicode::AppendUTF8(out, cell.ch);
        for (const char32_t m : cell.combining) unicode::AppendUTF8(out, m);
      }
      out += "\n";
    }
    return out;
  }

  std::unique_ptr<term::MemoryScreen<Event>> screen;
  State state;
  std::unique_ptr<database::MemoryStore> store;
  std::unique_ptr<App> app;
};

INSTANTIATE_TEST_SUITE_P(Sizes, PaneTest, ::testing::Values(term::Size{80, 24}, term::Size{40, 12}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST_P(PaneTest, TheSelectedLongTitleShowsWhole) {
  Press(key::Enter);
  EXPECT_THAT(PaneText(), HasSubstr("introduction by the"));
  EXPECT_THAT(PaneText(), Not(HasSubstr("…")));
  // Another row selected: the title is one line again, cut.
  Press(key::Down);
  EXPECT_THAT(PaneText(), Not(HasSubstr("introduction by the")));
  EXPECT_THAT(PaneText(), HasSubstr("Title: The"));
  EXPECT_THAT(PaneText(), HasSubstr("…"));
  Press(key::Up);
  EXPECT_THAT(PaneText(), HasSubstr("introduction by the"));
}

// Down reaches every row of the pane, the new ones and the review at the end too, each in view
// with its mark while it is selected; Up comes back to the title. (Emma: no row is taller than
// the pane.)
TEST_P(PaneTest, DownReachesEveryRowAndUpComesBack) {
  Press(key::Down);
  OpenPaneAt(0);
  const auto& order = media::DetailsOrder();
  for (std::size_t r = 0; r < order.size(); ++r) {
    SCOPED_TRACE(order[r]->label);
    ASSERT_EQ(app->Tree().activeBookDetails->SelectedRow(), static_cast<std::int64_t>(r));
    EXPECT_THAT(PaneText(), HasSubstr(std::string(order[r]->label) + ":"));
    EXPECT_THAT(PaneText(), HasSubstr(" <"));
    Press(key::Down);
  }
  EXPECT_THAT(PaneText(), HasSubstr("Review:  <"));
  for (std::size_t r = 0; r < order.size(); ++r) Press(key::Up);
  EXPECT_EQ(app->Tree().activeBookDetails->SelectedRow(), 0);
  EXPECT_THAT(PaneText(), HasSubstr("Title: Emma <"));
}

// Every word of an 800-word description is reached with Down, the mark counting the lines down
// to the last; Up reads it back, and PgUp and PgDn scroll it.
TEST_P(PaneTest, EveryWordOfALongDescriptionIsReachable) {
  OpenPaneAt(kDescriptionRow);
  std::set<std::string> seen = WordsShown();
  auto [shown, total] = Mark();
  ASSERT_GT(total, GetParam().height);
  // The review's one line comes after the description's last.
  const int end = total - 1;
  for (int i = 0; i < 1000 && shown < end; ++i) {
    Press(key::Down);
    const auto [now, all] = Mark();
    EXPECT_EQ(all, total);
    EXPECT_GT(now, shown);
    shown = now;
    seen.merge(WordsShown());
  }
  EXPECT_EQ(shown, end);
  EXPECT_EQ(seen.size(), 800U);
  EXPECT_TRUE(WordsShown().contains("w800"));
  Press(key::PageUp);
  EXPECT_LT(Mark().first, end);
  Press(key::PageDown);
  EXPECT_EQ(Mark().first, end);
  EXPECT_EQ(app->Tree().activeBookDetails->SelectedRow(), kDescriptionRow);
  // Back up through it to its first word, then the row above.
  for (int i = 0; i < 1000 && !WordsShown().contains("w1"); ++i) Press(key::Up);
  EXPECT_TRUE(WordsShown().contains("w1"));
  EXPECT_EQ(app->Tree().activeBookDetails->SelectedRow(), kDescriptionRow);
  Press(key::Up);
  EXPECT_EQ(app->Tree().activeBookDetails->SelectedRow(), kNotesRow);
  // The list has the focus again: no mark.
  Press(key::Escape);
  EXPECT_EQ(Mark(), (std::pair{0, 0}));
}

// Notes open as a text area: a line break typed, pasted and deleted; Ctrl-S stores what the store
// then holds, Esc throws a change away, Alt-Enter stores too.
TEST_P(PaneTest, TheTextAreaBreaksLinesAndStoresThem) {
  OpenPaneAt(kNotesRow);
  Press(key::Enter);
  ASSERT_EQ(GetUIState(state), IN_EDIT);
  EXPECT_THAT(screen->Row(GetParam().height - 1), HasSubstr("^S"));
  if (GetParam().width >= 80) {
    EXPECT_THAT(screen->Row(GetParam().height - 1), HasSubstr("⏎ new line ^X editor"));
  }
  Press(key::Enter, U'\r');
  Type(U"second");
  Paste(U"\r\nthird\nfourth");
  EXPECT_EQ(GetUIState(state), IN_EDIT);
  EXPECT_THAT(PaneText(), HasSubstr("\u2502 second"));
  EXPECT_THAT(PaneText(), HasSubstr("\u2502 fourth"));
  // Backspace at the start of a line joins it to the one above.
  Press(key::Home);
  Press(key::Backspace2, 127);
  Press(kCtrlS, kCtrlS);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_EQ(store->Books()[0].Notes, "first line\nsecond\nthirdfourth");
  EXPECT_EQ(GetCollection(state).Find(1)->Notes, "first line\nsecond\nthirdfourth");
  // Shown with its line breaks, selected and closed.
  EXPECT_THAT(PaneText(), HasSubstr("\u2502 second"));
  // Esc throws the next change away.
  Press(key::Enter);
  Press(key::Enter, U'\r');
  Type(U"not kept");
  Press(key::Escape);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_EQ(store->Books()[0].Notes, "first line\nsecond\nthirdfourth");
  EXPECT_THAT(PaneText(), Not(HasSubstr("not kept")));
  // Alt-Enter stores as Ctrl-S does.
  Press(key::Enter);
  Press(key::Up);
  Press(key::Up);
  Press(key::End);
  Type(U"!");
  Press(key::Enter, U'\r', term::mod::Alt);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_EQ(store->Books()[0].Notes, "first line!\nsecond\nthirdfourth");
  // A one-line row keeps a pasted line break as a blank.
  for (int i = 0; i < kNotesRow - 10; ++i) Press(key::Up);
  ASSERT_EQ(app->Tree().activeBookDetails->SelectedRow(), 10);  // Year
  Press(key::Enter);
  Paste(U"19\n65\n");
  Press(key::Enter, U'\r');
  EXPECT_EQ(store->Books()[0].Year, "19 65");
}

// A text area stops at the column's 65,535 bytes, its typed line breaks counted.
TEST_P(PaneTest, TheTextAreaKeepsToItsSize) {
  OpenPaneAt(kNotesRow);
  Press(key::Enter);
  Press(key::Enter, U'\r');
  Press(key::Enter, U'\r');
  // "first line", two line breaks and 21,841 of them fill it: the paste is cut there.
  Paste(std::u32string(21844, U'€'));
  EXPECT_THAT(screen->ToString(), HasSubstr("bytes at most"));
  Press(key::Left);
  EXPECT_THAT(screen->ToString(), Not(HasSubstr("bytes at most")));
  Press(key::Enter, U'\r');
  EXPECT_THAT(screen->ToString(), HasSubstr("bytes at most"));
  Press(kCtrlS, kCtrlS);
  EXPECT_EQ(store->Books()[0].Notes.size(), 65535U);
}

class EditorScript {
 public:
  explicit EditorScript(const std::string& body) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pane-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    const std::filesystem::path script = dir / "edit";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("VISUAL", script.c_str(), 1);
  }
  EditorScript(const EditorScript&) = delete;
  EditorScript& operator=(const EditorScript&) = delete;
  ~EditorScript() {
    ::unsetenv("VISUAL");
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

 private:
  std::filesystem::path dir;
};

// Ctrl-X opens the text in $VISUAL: what the editor leaves comes back into the area, stored only
// by Ctrl-S; an editor that fails leaves the text as it was and says so.
TEST_P(PaneTest, CtrlXEditsTheTextInTheUsersEditor) {
  OpenPaneAt(kNotesRow);
  Press(key::Enter);
  {
    const EditorScript editor("printf ' and more\\nfrom the editor\\n' >> \"$1\"");
    Press(kCtrlX, kCtrlX);
  }
  EXPECT_EQ(GetUIState(state), IN_EDIT);
  EXPECT_EQ(store->Books()[0].Notes, "first line");
  EXPECT_THAT(PaneText(), HasSubstr("\u2502 from the editor"));
  Press(kCtrlS, kCtrlS);
  EXPECT_EQ(store->Books()[0].Notes, "first line and more\nfrom the editor");
  Press(key::Enter);
  {
    const EditorScript editor("printf 'lost' > \"$1\"; exit 1");
    Press(kCtrlX, kCtrlX);
  }
  // Said on the book box's edge, or in the message popup when it does not fit there.
  const std::string said = app->Tree().messagePopup->Visible() ? app->Tree().messageText->Text()
                                                               : app->Tree().status->Text();
  EXPECT_THAT(said, HasSubstr("failed (exit status 1); the text is as it was"));
  EXPECT_THAT(PaneText(), Not(HasSubstr("lost")));
  Press(kCtrlS, kCtrlS);
  EXPECT_EQ(store->Books()[0].Notes, "first line and more\nfrom the editor");
}

}  // namespace
}  // namespace tomekit::app
