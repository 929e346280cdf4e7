#include "ui/editable_text_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "term/memory_screen.h"
#include "ui/test_support.h"

namespace tomekit::ui {
namespace {

using Op = std::function<void(EditableTextLine&)>;

Op Cursor(std::int64_t at) {
  return [at](EditableTextLine& l) {
    l.ResetCursor(true);
    l.MoveCursor(at);
  };
}

struct OpCase {
  const char* name;
  std::string initial;
  std::vector<Op> ops;
  std::string wantText;
  std::int64_t wantCursor;
};

TEST(EditableTextLineTest, Operations) {
  const auto insert = [](std::int32_t r) {
    return [r](EditableTextLine& l) { l.InsertAtCursor(r); };
  };
  const Op del = [](EditableTextLine& l) { l.DeleteAtCursor(); };
  const auto move = [](std::int64_t i) { return [i](EditableTextLine& l) { l.MoveCursor(i); }; };
  const auto setText = [](std::string t) { return [t](EditableTextLine& l) { l.SetText(t); }; };
  const auto reset = [](bool b) { return [b](EditableTextLine& l) { l.ResetCursor(b); }; };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

  const std::vector<OpCase> cases = {
      {"made with a text: cursor at 0", "abc", {}, "abc", 0},
      {"SetText puts the cursor at the end", "", {setText("abc")}, "abc", 3},
      {"SetText empty puts it at 0", "abc", {move(2), setText("")}, "", 0},
      {"insert into empty", "", {insert('x')}, "x", 1},
      {"insert into empty with a stale cursor", "ab", {move(2), del, del, insert('x')}, "x", 1},
      {"insert in the middle", "abc", {Cursor(1), insert('X')}, "aXbc", 2},
      {"insert at the end", "abc", {reset(false), insert('d')}, "abcd", 4},
      {"insert at the start", "abc", {insert('>')}, ">abc", 1},
      {"delete at the end", "abc", {Cursor(3), del}, "ab", 2},
      {"delete after the first", "abc", {Cursor(1), del}, "bc", 0},
      {"delete at 0 changes nothing", "abc", {Cursor(0), del}, "abc", 0},
      {"delete in empty", "", {del, del}, "", 0},
      {"move past the end", "abc", {Cursor(1), move(5)}, "abc", 3},
      {"move before the start", "abc", {Cursor(1), move(-5)}, "abc", 0},
      {"move by the extremes", "abc", {Cursor(1), move(kMax)}, "abc", 3},
      {"move by the lowest", "abc", {Cursor(2), move(kMin)}, "abc", 0},
      {"reset to the beginning", "abc", {reset(false), reset(true)}, "abc", 0},
      {"multi-byte insert", "ab", {Cursor(1), insert(0xE9)}, "aéb", 2},
      {"multi-byte delete removes the character whole",
       "ab",
       {Cursor(1), insert(0xE9), del},
       "ab",
       1},
      {"wide characters count one each", "日本", {reset(false), del, insert(0x8A9E)}, "日語", 2},
      {"emoji", "", {insert(0x1F600), insert('!')}, "\U0001F600!", 2},
      {"negative value inserts U+FFFD", "", {insert(-1)}, "\uFFFD", 1},
      {"surrogate inserts U+FFFD", "a", {insert(0xD800)}, "\uFFFDa", 1},
      {"beyond Unicode inserts U+FFFD", "a", {reset(false), insert(0x110000)}, "a\uFFFD", 2},
      {"controls are kept in the text", "", {insert(0x1B), insert('\t')}, "\x1b\t", 2},
      // A path need not be valid UTF-8: each stray byte is one character and comes back as it was.
      {"invalid UTF-8 comes back unchanged",
       "",
       {setText("a\xff"
                "b")},
       "a\xff"
       "b",
       3},
      {"made with invalid UTF-8", "/tmp/caf\xe9", {reset(false)}, "/tmp/caf\xe9", 9},
      {"edits beside a stray byte keep it",
       "\xe6\xbc"
       "a",
       {Cursor(1), insert('X'), reset(false), del, insert(0xE9)},
       "\xe6X\xbc\xc3\xa9",
       4},
      {"a stray byte is deleted whole", "a\xc3", {reset(false), del}, "a", 1},
      {"a real U+FFFD stays one", "\uFFFD\xff", {reset(false), del}, "\uFFFD", 1},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = NewEditableTextLine(c.initial);
    for (const Op& op : c.ops) op(*line);
    EXPECT_EQ(line->Text(), c.wantText);
    EXPECT_EQ(line->CursorPos(), c.wantCursor);
  }
}

struct DrawCase {
  const char* name;
  std::string text;
  std::int64_t cursor;
  std::string wantRow;  // row 5 of a 16-column screen filled with dots, the line at (8, 5)
  std::int64_t wantCursorX;
};

TEST(EditableTextLineTest, DrawAndCursorColumn) {
  const std::vector<DrawCase> cases = {
      {"cursor on the first character", "abc", 0, "........abc.....", 8},
      {"cursor after the text", "abc", 3, "........abc.....", 11},
      {"after a two-byte character", "aéb", 2, "........aéb.....", 10},
      {"after a wide character", "日本", 1, "........日本....", 10},
      {"wide text, cursor at the end", "日本", 2, "........日本....", 12},
      {"combining mark shares its cell", "e\u0301x", 2, "........e\u0301x......", 9},
      {"controls draw as pictures",
       "a\x1b"
       "b",
       2, "........a\u241bb.....", 10},
      {"empty text", "", 0, "................", 8},
      {"a stray byte takes one cell",
       "a\xff"
       "b",
       2, "........a\uFFFDb.....", 10},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    term::MemoryScreen screen(16, 7);
    testing::Fill(screen, U'.');
    auto line = NewEditableTextLine(c.text);
    line->SetSize(8, 5, 9, 9);
    line->MoveCursor(c.cursor);
    line->Draw(screen);
    EXPECT_EQ(screen.Row(5), c.wantRow);
    EXPECT_EQ(screen.CursorAt(), (term::MemoryScreen::Cursor{c.wantCursorX, 5}));
  }
}

TEST(EditableTextLineTest, SizeIsTheTextsCellsAtSetSize) {
  auto line = NewEditableTextLine("a日");
  line->SetSize(3, 4, 10, 20);
  EXPECT_EQ(line->X(), 3);
  EXPECT_EQ(line->Y(), 4);
  EXPECT_EQ(line->H(), 1);
  EXPECT_EQ(line->W(), 3);
  line->SetText("longer text");
  EXPECT_EQ(line->W(), 3);
}

TEST(EditableTextLineTest, InvisibleNeitherDrawsNorMovesTheCursor) {
  testing::RecordingScreen log(20, 5);
  auto line = NewEditableTextLine("abc");
  line->SetSize(1, 1, 0, 0);
  line->SetVisible(false);
  line->Draw(log);
  EXPECT_TRUE(log.log.empty());
}

TEST(EditableTextLineTest, StyleAndCursorVisibility) {
  testing::RecordingScreen log(20, 5);
  auto line = NewEditableTextLine("ab");
  line->SetSize(1, 1, 0, 0);
  EXPECT_TRUE(line->CursorVisible());
  line->Draw(log);
  EXPECT_EQ(log.log, (std::vector<std::string>{"1,1=a", "2,1=b", "cursor 1,1"}));

  // With the cursor switched off the line still draws but leaves the cursor alone.
  log.log.clear();
  line->SetCursorVisible(false);
  line->Draw(log);
  EXPECT_EQ(log.log, (std::vector<std::string>{"1,1=a", "2,1=b"}));

  term::MemoryScreen screen(5, 2);
  line->SetStyle(StyleActive);
  line->Draw(screen);
  EXPECT_EQ(screen.At(1, 1).style, StyleActive);
  EXPECT_EQ(screen.At(3, 1).style, term::Style{});
}

}  // namespace
}  // namespace tomekit::ui
