/*
 * Exercises the editor through its public calls and compares the text, the cursor and the drawn
 * cells with expected values. The table tests build a new editor per case, put the cursor in
 * place, apply the case's calls or keys in order and check the outcome at the end. The sideways
 * scrolling steps share one editor instead, because the window it keeps between draws is what they
 * check. Text area tests start from Area, which wraps a text at a width with the cursor at its
 * end. AreaPicture turns rows and cursor into one string, which the last test uses to compare
 * edited rows with freshly wrapped ones.
 */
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

// MoveCursor is relative, so the reset to the beginning makes `at` an absolute position. It counts
// characters and is clamped to the text's end. The position is captured by value, since the op
// runs after this call has returned.
Op Cursor(std::int64_t at) {
  return [at](EditableTextLine& l) {
    l.ResetCursor(true);
    l.MoveCursor(at);
  };
}

// The ops run in order on a line made from `initial`, whose cursor starts at 0 because the
// constructor does not move it. wantCursor counts characters, not bytes: "aéb" with the cursor
// after é is 2, although é takes two bytes.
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
  // The inner lambda copies the string. The parameter is bound to a temporary that is gone by the
  // time the op runs.
  const auto setText = [](const std::string& t) {
    return [t](EditableTextLine& l) { l.SetText(t); };
  };
  const auto reset = [](bool b) { return [b](EditableTextLine& l) { l.ResetCursor(b); }; };
  // The two extremes check that MoveCursor compares before it adds. From cursor 1 in "abc", kMax
  // is greater than the 2 characters left, so the cursor goes to 3; computing 1 + kMax would
  // overflow a signed integer.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

  // In the case that edits beside a stray byte, the bytes E6 BC are two characters because the
  // sequence is cut short. X therefore lands between them, and after the last 'a' is replaced by é
  // the line holds four characters: E6, X, BC and é. The cursor stands at 4 although the text is
  // five bytes long.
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
      {"controls are never inserted", "a", {insert(0x1B), insert('\t'), insert(0x85)}, "a", 0},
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
    // No size is ever set here: inserting, deleting and moving by characters in a single line do
    // not depend on the width.
    for (const Op& op : c.ops) op(*line);
    EXPECT_EQ(line->Text(), c.wantText);
    EXPECT_EQ(line->CursorPos(), c.wantCursor);
  }
}

// The cursor is given in characters and its expected place in screen columns. For the combining
// mark, 'e' and U+0301 are two characters in one cell, so cursor 2 is drawn at 8 + 1 = 9; after
// one wide character, cursor 1 is drawn at 8 + 2 = 10.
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
    term::MemorySurface screen(16, 7);
    // Draw writes only the cells of its text and does not blank the rest of its width. The dots
    // make this visible: whatever the line left alone still shows a dot, as in the empty text's
    // row.
    testing::Fill(screen, U'.');
    auto line = NewEditableTextLine(c.text);
    // The height of 9 is ignored, since a single line is one row high. The width of 9 leaves room
    // for the longest text here, 4 cells, and the cursor's cell after it, so no case scrolls.
    line->SetSize(8, 5, 9, 9);
    line->MoveCursor(c.cursor);
    DrawOn(screen, *line);
    EXPECT_EQ(screen.Row(5), c.wantRow);
    EXPECT_EQ(screen.CursorAt(), (term::MemorySurface::Cursor{c.wantCursorX, 5}));
  }
}

// Neither the text nor the requested height changes the geometry. The 10 passed as height becomes
// 1, and a text of more than 20 cells leaves the width at 20, to be scrolled when it is drawn.
TEST(EditableTextLineTest, TheOwnerGivesTheWidth) {
  auto line = NewEditableTextLine("a日");
  line->SetSize(3, 4, 10, 20);
  EXPECT_EQ(line->X(), 3);
  EXPECT_EQ(line->Y(), 4);
  EXPECT_EQ(line->H(), 1);
  EXPECT_EQ(line->W(), 20);
  line->SetText("a much longer text than twenty cells");
  EXPECT_EQ(line->W(), 20);
}

// Draw tests visibility before it scrolls, writes a cell or places the cursor, so the surface must
// record no call at all.
TEST(EditableTextLineTest, InvisibleNeitherDrawsNorMovesTheCursor) {
  testing::RecordingSurface log(20, 5);
  auto line = NewEditableTextLine("abc");
  line->SetSize(1, 1, 0, 0);
  line->SetVisible(false);
  DrawOn(log, *line);
  EXPECT_TRUE(log.log.empty());
}

TEST(EditableTextLineTest, StyleAndCursorVisibility) {
  testing::RecordingSurface log(20, 5);
  auto line = NewEditableTextLine("ab");
  line->SetSize(1, 1, 1, 4);
  EXPECT_TRUE(line->CursorVisible());
  DrawOn(log, *line);
  // The log also fixes the order: the cells from left to right, then the cursor. The cursor is on
  // the first cell because a line made with a text starts at 0, not at its end.
  EXPECT_EQ(log.log, (std::vector<std::string>{"1,1=a", "2,1=b", "cursor 1,1"}));

  // With the cursor switched off the line still draws but leaves the cursor alone.
  log.log.clear();
  line->SetCursorVisible(false);
  DrawOn(log, *line);
  EXPECT_EQ(log.log, (std::vector<std::string>{"1,1=a", "2,1=b"}));

  // A fresh surface is needed to look at styles. The text covers columns 1 and 2; column 3 lies
  // inside the line's width of 4 but holds no character, so it must keep the default style.
  term::MemorySurface screen(5, 2);
  line->SetStyle(StyleActive);
  DrawOn(screen, *line);
  EXPECT_EQ(screen.At(1, 1).style, StyleActive);
  EXPECT_EQ(screen.At(3, 1).style, term::Style{});
}

// One key after another from a starting text and cursor; the text and cursor after each case.
struct KeyCase {
  const char* name;
  std::string initial;
  // Reached with MoveCursor from the 0 of a new line, so it is a character position even where one
  // glyph spans several characters.
  std::int64_t cursor;
  std::vector<term::KeyEvent> keys;
  std::string wantText;
  std::int64_t wantCursor;
  bool wantHandled = true;  // for the last key
};

// The rune is 0: for keys that are not typed characters HandleKey looks at the key code and the
// modifiers only.
term::KeyEvent K(int code, std::uint8_t mods = term::mod::None) {
  return term::KeyEvent(code, 0, mods);
}
// A control key carries its control character as key code and as rune, without a Ctrl modifier.
// Masking with 0x1F keeps the low five bits: 'A' is 0x41 and gives 1, 'W' is 0x57 and gives 0x17.
// HandleKey compares the key code with the same masked value.
term::KeyEvent Ctrl(char c) {
  const int code = c & 0x1F;
  return term::KeyEvent(code, static_cast<char32_t>(code));
}
// A typed character: the key code says Rune and the character itself is in the rune. HandleKey
// refuses it when Alt or Ctrl is held, which is what the modifiers are for here.
term::KeyEvent R(char32_t c, std::uint8_t mods = term::mod::None) {
  return term::KeyEvent(term::key::Rune, c, mods);
}

TEST(EditableTextLineTest, Keys) {
  namespace key = term::key;
  namespace mod = term::mod;
  // The text is 22 characters long, with the blank at 12 and the dot at 18. Word movement counts
  // letters and digits, so from 22 it stops at 19 and then, past the dot, at 13. Ctrl-W deletes
  // back to a blank instead and so takes "books.csv" in one step, down to 13.
  const std::string path = "/home/ann/my books.csv";
  // A key that belongs to the editor counts as handled even when it changes nothing, such as Left
  // at the start or Delete at the end; the false cases are keys the owner must get. The emoji
  // family is five characters, three people and two joiners, so one Left goes from 6 to 1.
  const std::vector<KeyCase> cases = {
      {"Left", "abc", 2, {K(key::Left)}, "abc", 1},
      {"Left at the start", "abc", 0, {K(key::Left)}, "abc", 0},
      {"Right", "abc", 1, {K(key::Right)}, "abc", 2},
      {"Right at the end", "abc", 3, {K(key::Right)}, "abc", 3},
      {"Home", "abc", 2, {K(key::Home)}, "abc", 0},
      {"End", "abc", 0, {K(key::End)}, "abc", 3},
      {"Ctrl-A", "abc", 2, {Ctrl('A')}, "abc", 0},
      {"Ctrl-E", "abc", 0, {Ctrl('E')}, "abc", 3},
      {"Backspace", "abc", 2, {K(key::Backspace2)}, "ac", 1},
      {"Ctrl-H backspaces", "abc", 2, {K(key::Backspace)}, "ac", 1},
      {"Backspace at the start", "abc", 0, {K(key::Backspace2)}, "abc", 0},
      {"Delete", "abc", 1, {K(key::Delete)}, "ac", 1},
      {"Delete at the end", "abc", 3, {K(key::Delete)}, "abc", 3},
      {"Ctrl-U to the start", "abcdef", 4, {Ctrl('U')}, "ef", 0},
      {"Ctrl-K to the end", "abcdef", 4, {Ctrl('K')}, "abcd", 4},
      {"Ctrl-W the word before", "ls  my books", 12, {Ctrl('W')}, "ls  my ", 7},
      {"Ctrl-W over blanks", "ls  my ", 7, {Ctrl('W')}, "ls  ", 4},
      {"Ctrl-W takes a whole path", path, 22, {Ctrl('W')}, "/home/ann/my ", 13},
      {"Ctrl-W at the start", "abc", 0, {Ctrl('W')}, "abc", 0},
      {"Alt-Left a word", path, 22, {K(key::Left, mod::Alt)}, path, 19},
      {"Alt-Left twice", path, 22, {K(key::Left, mod::Alt), K(key::Left, mod::Alt)}, path, 13},
      {"Ctrl-Left a word", path, 9, {K(key::Left, mod::Ctrl)}, path, 6},
      {"Alt-Right a word", path, 0, {K(key::Right, mod::Alt)}, path, 5},
      {"Ctrl-Right to the end", path, 19, {K(key::Right, mod::Ctrl)}, path, 22},
      {"a word of accented letters", "l'été là", 0, {K(key::Right, mod::Alt)}, "l'été là", 1},
      {"typed characters", "ac", 1, {R(U'b'), R(U'é')}, "abéc", 3},
      {"Tab is left to the owner", "ab", 1, {K(key::Tab)}, "ab", 1, false},
      {"Enter is left to the owner", "ab", 1, {K(key::Enter)}, "ab", 1, false},
      {"Esc is left to the owner", "ab", 1, {K(key::Escape)}, "ab", 1, false},
      {"Up is left to the owner", "ab", 1, {K(key::Up)}, "ab", 1, false},
      {"other control keys insert nothing", "ab", 1, {Ctrl('B')}, "ab", 1, false},
      {"a control rune inserts nothing", "ab", 1, {R(0x1B)}, "ab", 1, false},
      {"Alt with a letter is not typed", "ab", 1, {R(U'x', mod::Alt)}, "ab", 1, false},
      // A glyph is one step: a letter with two marks, an emoji family, a flag's two halves as
      // the terminal shows them.
      {"Left over a letter with marks", "ae\u0301\u0302", 4, {K(key::Left)}, "ae\u0301\u0302", 1},
      {"Right over a letter with marks", "e\u0301\u0302x", 0, {K(key::Right)}, "e\u0301\u0302x", 3},
      {"Backspace takes the marks with the letter",
       "ae\u0301\u0302",
       4,
       {K(key::Backspace2)},
       "a",
       1},
      {"Delete an emoji family",
       "a\U0001F468\u200D\U0001F469\u200D\U0001F467b",
       1,
       {K(key::Delete)},
       "ab",
       1},
      {"Left over an emoji family",
       "a\U0001F468\u200D\U0001F469\u200D\U0001F467",
       6,
       {K(key::Left)},
       "a\U0001F468\u200D\U0001F469\u200D\U0001F467",
       1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = NewEditableTextLine(c.initial);
    line->MoveCursor(c.cursor);
    bool handled = false;
    // Each key overwrites the answer, so the value compared below is that of the last key. A case
    // without keys would compare false.
    for (const term::KeyEvent& k : c.keys) handled = line->HandleKey(k);
    EXPECT_EQ(line->Text(), c.wantText);
    EXPECT_EQ(line->CursorPos(), c.wantCursor);
    EXPECT_EQ(handled, c.wantHandled);
  }
}

TEST(EditableTextLineTest, PasteInsertsInOneGoWithoutControls) {
  struct PasteCase {
    const char* name;
    std::u32string pasted;
    std::string want;
  };
  // Every line break character becomes a blank of its own, so CR LF inside a paste gives two. Only
  // the control characters of an escape sequence are left out: ESC goes, while the "[31m" after it
  // is ordinary text and stays.
  const std::vector<PasteCase> cases = {
      {"plain", U"xyz", "[xyz]"},
      {"a trailing line break is dropped", U"/tmp/a.csv\n", "[/tmp/a.csv]"},
      {"inner line breaks and tabs become blanks", U"a\r\nb\tc", "[a  b c]"},
      {"other controls are left out", U"a\x1b[31mb\x7f", "[a[31mb]"},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = NewEditableTextLine("[]");
    line->MoveCursor(1);
    line->Insert(c.pasted);
    EXPECT_EQ(line->Text(), c.want);
    // The cursor must be just after the pasted text, which is one character before the end because
    // the closing bracket follows it.
    EXPECT_EQ(line->CursorPos(), static_cast<std::int64_t>(term::DecodeUTF8(c.want).size()) - 1);
  }
}

std::size_t OnePerCharacter(char32_t /*c*/) {
  return 1;
}
// The bounds are where UTF-8 needs one more byte: é is 0xE9, at least 0x80 and below 0x800, and so
// weighs 2.
std::size_t UTF8Bytes(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}
// Weight 0 lets a character in even when the limit is reached. With a most of 3, "12" followed by
// "-3-4" takes the first hyphen, the 3 that fills the limit and the second hyphen; only the 4 is
// refused.
std::size_t HyphensFree(char32_t c) {
  return c == U'-' ? 0 : 1;
}

// A limited line stops taking characters at its most, typed or pasted, and says that it did.
TEST(EditableTextLineTest, ALimitStopsTypingAndCutsAPaste) {
  // Each character is a key of its own, and HandleKey clears the limit mark before it acts. After
  // several keys HitLimit therefore speaks of the last one only: with é refused and then 'e'
  // taken, it is false.
  const auto type = [](const std::u32string& t) {
    return [t](EditableTextLine& l) {
      for (const char32_t c : t) l.HandleKey(term::KeyEvent(term::key::Rune, c));
    };
  };
  const auto paste = [](const std::u32string& t) {
    return [t](EditableTextLine& l) { l.Insert(t); };
  };
  const auto key = [](int k) {
    return [k](EditableTextLine& l) { l.HandleKey(term::KeyEvent(k, 0)); };
  };
  struct LimitCase {
    const char* name;
    std::string initial;
    std::size_t most;
    EditableTextLine::Weight weight;
    std::vector<Op> ops;
    std::string want;
    bool hit;
  };
  // The last case follows the weight down. Six characters against a most of 3 become four after
  // two deletions, so x is refused (4 + 1 > 3); after two more deletions two are left, and x is
  // taken because 2 + 1 is not over 3.
  const std::vector<LimitCase> cases = {
      {"typed up to the most", "ab", 5, OnePerCharacter, {type(U"cde")}, "abcde", false},
      {"typed past it", "ab", 5, OnePerCharacter, {type(U"cdefg")}, "abcde", true},
      {"typed in the middle", "ab", 3, OnePerCharacter, {Cursor(1), type(U"xy")}, "axb", true},
      {"a paste cut where it stops fitting",
       "",
       4,
       OnePerCharacter,
       {paste(U"Dune Messiah")},
       "Dune",
       true},
      {"a paste that fits", "a", 4, OnePerCharacter, {paste(U"bc\n")}, "abc", false},
      {"a key after the cut",
       "",
       2,
       OnePerCharacter,
       {paste(U"xyz"), key(term::key::Left)},
       "xy",
       false},
      {"a deletion makes room",
       "abc",
       3,
       OnePerCharacter,
       {type(U"d"), key(term::key::Backspace2), type(U"XY")},
       "abX",
       true},
      {"bytes: a character of two bytes does not fit in one",
       "abc",
       4,
       UTF8Bytes,
       {type(U"é"), type(U"e")},
       "abce",
       false},
      {"bytes of a paste", "", 5, UTF8Bytes, {paste(U"ééé")}, "éé", true},
      {"weightless characters always fit", "12", 3, HyphensFree, {type(U"-3-4")}, "12-3-", true},
      {"a longer text given stays whole and takes nothing more",
       "abcdef",
       3,
       OnePerCharacter,
       {type(U"g")},
       "abcdef",
       true},
      {"and gives back room only below the most",
       "abcdef",
       3,
       OnePerCharacter,
       {key(term::key::Backspace2), key(term::key::Backspace2), type(U"x"),
        key(term::key::Backspace2), key(term::key::Backspace2), type(U"x")},
       "abx",
       false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = NewEditableTextLine(c.initial);
    // A new line has its cursor at 0, but these cases type after the text. SetLimit then weighs
    // the text already there without cutting it, which is how a line can start over its limit.
    line->ResetCursor(false);
    line->SetLimit(c.most, c.weight);
    for (const Op& op : c.ops) op(*line);
    EXPECT_EQ(line->Text(), c.want);
    EXPECT_EQ(line->HitLimit(), c.hit);
  }
}

// A line of 10 cells at column 2 of a 14-column screen: the window keeps the cursor's cell in
// view, moves no further than needed, and never draws past its width.
TEST(EditableTextLineTest, ScrollsSidewaysToKeepTheCursorInView) {
  namespace key = term::key;
  const std::string path = "/home/reader/books/import.csv";  // 29 characters
  struct Step {
    const char* name;
    std::vector<term::KeyEvent> keys;
    std::string wantRow;
    std::int64_t wantCursorX;
  };
  // With 10 cells and the cursor after character 29, one cell is the cursor's and nine show
  // characters 20 to 28, "mport.csv". The cursor is then in the window's tenth cell, column 2 + 9
  // = 11. After Ctrl-U the window's old start lies past the empty text and is brought back to 0.
  const std::vector<Step> steps = {
      {"the end in view, the cursor after it", {}, "..mport.csv ..", 11},
      {"Left inside the window", {K(key::Left), K(key::Left)}, "..mport.csv ..", 9},
      {"Home shows the start", {K(key::Home)}, "../home/read..", 2},
      {"Right inside the window", {K(key::Right), K(key::Right)}, "../home/read..", 4},
      {"End shows the end again", {K(key::End)}, "..mport.csv ..", 11},
      {"Ctrl-U leaves the empty line", {Ctrl('U')}, "..          ..", 2},
  };
  auto line = NewEditableTextLine(path);
  line->ResetCursor(false);
  line->SetSize(2, 0, 1, 10);
  // The steps share the line, so each one starts from the text, cursor and window the step before
  // it left; their order matters.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    for (const term::KeyEvent& k : s.keys) line->HandleKey(k);
    term::MemorySurface screen(14, 1);
    testing::Fill(screen, U'.');
    // Only the line's own cells, columns 2 to 11, are blanked. The dots on both sides would be
    // overwritten by anything drawn outside the width, and cells inside that the line leaves
    // unwritten show as blanks.
    for (std::int64_t col = 2; col < 12; ++col) screen.SetContent(col, 0, U' ', term::Style{});
    DrawOn(screen, *line);
    EXPECT_EQ(screen.Row(0), s.wantRow);
    EXPECT_EQ(screen.CursorAt(), (term::MemorySurface::Cursor{s.wantCursorX, 0}));
  }
}

TEST(EditableTextLineTest, AWideCharacterNeverHangsOverTheEdge) {
  // Four cells: a wide character that would end on the fifth is left out, and at the end the
  // window keeps only what fits beside the cursor's cell.
  auto line = NewEditableTextLine("ab漢字");
  line->SetSize(0, 0, 1, 4);
  term::MemorySurface screen(6, 1);
  testing::Fill(screen, U'.');
  DrawOn(screen, *line);
  EXPECT_EQ(screen.Row(0), "ab漢..");
  EXPECT_EQ(screen.CursorAt(), (term::MemorySurface::Cursor{0, 0}));
  // Filled again because Draw leaves the cells it does not use as they were, and the first picture
  // would show behind the second.
  testing::Fill(screen, U'.');
  line->ResetCursor(false);
  DrawOn(screen, *line);
  // Counting back from the end, the cursor takes 1 cell and 字 takes 2, which makes 3; 漢 would make
  // it 5, more than the width of 4. One cell therefore stays unused instead of showing half a
  // character.
  EXPECT_EQ(screen.Row(0), "字....");
  EXPECT_EQ(screen.CursorAt(), (term::MemorySurface::Cursor{2, 0}));
}

// A text area: the editor's rows drawn on a screen of their own, blanks at the rows' ends trimmed,
// and the cursor's cell.
std::string AreaPicture(EditableTextLine& area, std::int64_t width) {
  // The screen is sized from the rows the area has before SetSize, so `width` must be the one the
  // area already has. The two spare columns and the spare row give text drawn outside the area a
  // place to show up.
  term::MemorySurface screen(width + 2, area.Rows() + 1);
  area.SetSize(0, 0, area.Rows(), width);
  DrawOn(screen, area);
  std::string out;
  for (std::int64_t y = 0; y < area.Rows(); ++y) {
    std::string row = screen.Row(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    // Each row ends with a bar, so empty rows stay visible: "one||two||0,3" is four rows, the
    // second and the fourth empty, with the cursor in column 0 of row 3.
    out += row + "|";
  }
  const auto c = screen.CursorAt();
  return out + (c ? std::to_string(c->x) + "," + std::to_string(c->y) : "none");
}

// SetMultiline leaves the cursor at the start, where the constructor put it, so the move to the
// end has to be asked for. It also turns CR LF into LF, which is why expected positions in an area
// count each break as one character. SetSize wraps the text again when the width differs from the
// one before.
std::shared_ptr<EditableTextLine> Area(const std::string& text, std::int64_t width) {
  auto area = NewEditableTextLine(text);
  area->SetMultiline(true);
  area->ResetCursor(false);
  area->SetSize(0, 0, 1, width);
  return area;
}

TEST(TextAreaTest, WrapsAtBlanksKeepingACellForTheCursor) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t width;
    std::string want;
  };
  // In the wide case the first word is 8 cells and the row 6, so it is broken between glyphs after
  // three characters. The fourth and the blank use 3 cells of the next row; the last word needs 4
  // and the cursor's cell, 8 in all, and moves to a row of its own, with the cursor at column 4.
  const std::vector<Case> cases = {
      {"one row", "one two", 10, "one two|7,0"},
      {"at a blank", "one two three", 8, "one two|three|5,1"},
      // The last word takes the cursor's cell with it: "abcdefgh" fills 8 cells, the cursor goes
      // below it.
      {"the end's cell", "ab abcdefgh", 8, "ab|abcdefgh||0,2"},
      {"the end's cell with a word that fits", "ab abcdefg", 8, "ab|abcdefg|7,1"},
      {"a word wider than a row", "abcdefghijkl", 5, "abcde|fghij|kl|2,2"},
      {"line breaks start rows", "one\n\ntwo\n", 8, "one||two||0,3"},
      {"CR LF and CR are line breaks", "a\r\nb\rc", 8, "a|b|c|1,2"},
      {"wide characters", "漢字の本 です", 6, "漢字の|本|です|4,2"},
      {"empty", "", 8, "|0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto area = Area(c.text, c.width);
    EXPECT_EQ(AreaPicture(*area, c.width), c.want);
  }
}

TEST(TextAreaTest, KeysBreakJoinAndMoveWithinTheLines) {
  using K = term::KeyEvent;
  // K is the event type in this test and hides the helper function of that name. In a text area
  // Enter, Up and Down are taken only without modifiers; Alt-Enter falls through to the keys of a
  // single line, where Enter is not the editor's.
  const K enter(term::key::Enter, U'\r');
  const K up(term::key::Up, 0);
  const K down(term::key::Down, 0);
  const K home(term::key::Home, 0);
  const K end(term::key::End, 0);
  const K left(term::key::Left, 0);
  const K right(term::key::Right, 0);
  const K backspace(term::key::Backspace2, 0);
  const K del(term::key::Delete, 0);
  const auto ctrl = [](char c) { return K(c & 0x1F, static_cast<char32_t>(c & 0x1F)); };
  const auto ch = [](char32_t c) { return K(term::key::Rune, c); };
  struct Case {
    const char* name;
    std::string text;  // the cursor at its end
    std::vector<K> keys;
    std::string wantText;
    std::int64_t wantCursor;
  };
  // Up and Down remember the column they began from. In "abcd", "x", "abcd", two Lefts put the
  // cursor at 9, column 2 of the last row; Up stops after the short "x" at 6, and the next Up
  // still aims for column 2 and reaches 2. A key other than Up or Down forgets that column.
  const std::vector<Case> cases = {
      {"Enter breaks the line", "ab", {left, enter}, "a\nb", 2},
      {"typed after a break", "ab", {enter, ch('c')}, "ab\nc", 4},
      {"Backspace at a line's start joins", "ab\ncd", {home, backspace}, "abcd", 2},
      {"Delete at a line's end joins", "ab\ncd", {up, end, del}, "abcd", 2},
      {"Home and End keep to the line", "ab\ncde", {home, right, end}, "ab\ncde", 6},
      {"Ctrl-A and Ctrl-E too", "ab\ncde\nf", {up, ctrl('A')}, "ab\ncde\nf", 3},
      {"Ctrl-K to the line's end", "ab\ncde\nf", {up, ctrl('A'), right, ctrl('K')}, "ab\nc\nf", 4},
      {"Ctrl-U to the line's start", "ab\ncde", {left, ctrl('U')}, "ab\ne", 3},
      {"Ctrl-W stops at the line's start",
       "ab\ncd ef",
       {ctrl('W'), ctrl('W'), ctrl('W')},
       "ab\n",
       3},
      {"Up and Down keep the column", "abcd\nx\nabcd", {up, up, down, down}, "abcd\nx\nabcd", 11},
      {"Up keeps to the start column", "abcd\nx\nabcd", {left, left, up, up}, "abcd\nx\nabcd", 2},
      {"Up on the first row goes to the start", "abc", {up}, "abc", 0},
      {"Down on the last row goes to the end", "abc", {home, down}, "abc", 3},
      {"Left and Right cross a break", "ab\ncd", {home, left, left, right, right}, "ab\ncd", 3},
      {"Alt-Enter is the owner's", "ab", {K(term::key::Enter, U'\r', term::mod::Alt)}, "ab", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto area = Area(c.text, 20);
    for (const K& k : c.keys) {
      const bool owners = k.Key() == term::key::Enter && k.Has(term::mod::Alt);
      EXPECT_EQ(area->HandleKey(k), !owners);
    }
    EXPECT_EQ(area->Text(), c.wantText);
    EXPECT_EQ(area->CursorPos(), c.wantCursor);
  }
}

TEST(TextAreaTest, UpAndDownFollowTheWrappedRows) {
  auto area = Area("one two three four", 8);  // "one two|three|four"
  ASSERT_EQ(area->Rows(), 3);
  area->ResetCursor(true);
  area->MoveCursor(5);  // "one t|wo"
  area->HandleKey(term::KeyEvent(term::key::Down, 0));
  EXPECT_EQ(area->CursorRow(), 1);
  EXPECT_EQ(area->CursorPos(), 13);  // the end of "three": its row is shorter
  area->HandleKey(term::KeyEvent(term::key::Down, 0));
  EXPECT_EQ(area->CursorPos(), 18);  // the end of "four"
  // The column to keep is still the 5 of the first move, although "four" held the cursor at column
  // 4: nothing since then has cleared it. A target before the first row, as in the next move, goes
  // to the start of the text whatever the column.
  area->MoveRows(-2);
  EXPECT_EQ(area->CursorPos(), 5);  // back at the column it started from
  area->MoveRows(-5);
  EXPECT_EQ(area->CursorPos(), 0);
}

TEST(TextAreaTest, APasteKeepsItsLineBreaksAndTheLimitHolds) {
  auto area = Area("", 20);
  area->Insert(U"one\r\ntwo\rthree\n\tend\n");
  EXPECT_EQ(area->Text(), "one\ntwo\nthree\n end\n");
  // Four lines and the empty one after the final break, which has a row of its own for the cursor.
  // The tab has become a blank, and no line is wide enough to wrap at 20.
  EXPECT_EQ(area->Rows(), 5);
  // A one-line row keeps a pasted break as a blank, as it always did.
  auto line = NewEditableTextLine("");
  line->Insert(U"one\ntwo\n");
  EXPECT_EQ(line->Text(), "one two");

  auto limited = Area("", 20);
  limited->SetLimit(6, [](char32_t) -> std::size_t { return 1; });
  // Line breaks weigh like other characters: "ab", a break, "cd" and a break make 6, so the paste
  // is cut before 'e'.
  limited->Insert(U"ab\ncd\nef");
  EXPECT_EQ(limited->Text(), "ab\ncd\n");
  EXPECT_TRUE(limited->HitLimit());
  limited->HandleKey(term::KeyEvent(term::key::Backspace2, 0));
  EXPECT_TRUE(limited->HandleKey(term::KeyEvent(term::key::Enter, U'\r')));
  EXPECT_FALSE(limited->HitLimit());
  // Enter is the area's key even when the limit refuses the break: HandleKey still returns true,
  // so the owner does not act on it, and only HitLimit tells that nothing was inserted.
  EXPECT_TRUE(limited->HandleKey(term::KeyEvent(term::key::Enter, U'\r')));
  EXPECT_TRUE(limited->HitLimit());
  EXPECT_EQ(limited->Text(), "ab\ncd\n");
}

// The rows a key leaves are those a fresh wrap of the same text makes: a seeded run of edits,
// each checked against a new area given the text.
TEST(TextAreaTest, RowsAfterEachEditAreThoseOfAFreshWrap) {
  // A fixed seed makes each run repeat the same edits, so a failing step can be reproduced. The
  // unsigned arithmetic wraps around by definition, and the lowest bits, the least random ones of
  // such a generator, are shifted out. n must not be 0.
  std::uint32_t seed = 7;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525U + 1013904223U;
    return (seed >> 8) % n;
  };
  // Nine characters that matter to the wrap: letters, blanks, a break, a two-byte letter and a
  // wide character. The break gets into the text through a paste; typed as a rune it is a control
  // character and is not inserted.
  const std::u32string alphabet = U"ab cd\n é漢";
  auto area = Area("start of a text", 7);
  for (int i = 0; i < 600; ++i) {
    switch (next(6)) {
      case 0:
      case 1:
        area->HandleKey(term::KeyEvent(term::key::Rune, alphabet[next(9)]));
        break;
      case 2:
        area->HandleKey(term::KeyEvent(term::key::Enter, U'\r'));
        break;
      case 3:
        area->HandleKey(
            term::KeyEvent(next(2) == 0 ? term::key::Backspace2 : term::key::Delete, 0));
        break;
      case 4: {
        std::u32string paste;
        // The length is 0 to 11 characters, so empty pastes occur, as do pastes with several
        // breaks that touch more than one line.
        for (std::uint32_t k = next(12); k > 0; --k)
          paste.push_back(alphabet[next(alphabet.size())]);
        area->Insert(paste);
        break;
      }
      default: {
        // Moving between edits puts later ones at the start, in the middle and at the end of the
        // text, so that rows before and after the changed lines have to be kept or shifted
        // correctly.
        const int keys[] = {term::key::Up,    term::key::Down, term::key::Left,
                            term::key::Right, term::key::Home, term::key::End};
        area->HandleKey(term::KeyEvent(keys[next(6)], 0));
        break;
      }
    }
    auto fresh = Area(area->Text(), 7);
    fresh->ResetCursor(true);
    // The picture includes the cursor's cell, so the new area needs the same cursor position as
    // the edited one.
    fresh->MoveCursor(area->CursorPos());
    // Both pictures use the width 7 the areas already have. Another width would make SetSize wrap
    // the edited area from scratch and so hide the rows its edits had left. The test stops at the
    // first difference, since each step builds on the one before.
    ASSERT_EQ(AreaPicture(*area, 7), AreaPicture(*fresh, 7)) << i;
  }
}

}  // namespace
}  // namespace tomekit::ui
