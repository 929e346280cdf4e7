/*
 * Checks the in-memory screen's grid and events through its public calls, and EventQueue on its
 * own. The grid tests write cells and compare whole rows as text, while the event tests mix
 * injected and posted events and check the order in which they come out. Each test builds its own
 * screen or queue, so none depends on another's state.
 */
#include "term/memory_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "term/event_queue.h"

namespace tomekit::term {
namespace {

constexpr Style kRed{Color::Red, Color::Default, AttrNone};

TEST(MemoryScreenTest, WritesOverWideCharactersBlankTheirOtherHalf) {
  struct Write {
    std::int64_t x;
    char32_t c;
  };
  struct Case {
    std::string name;
    std::vector<Write> writes;
    std::string want;
  };
  const Case cases[] = {
      {"a wide character takes two cells", {{1, U'漢'}, {3, U'a'}}, ".漢a.."},
      {"narrow over the right half", {{1, U'漢'}, {2, U'b'}}, ". b..."},
      {"narrow over the left half", {{1, U'漢'}, {1, U'a'}}, ".a ..."},
      {"wide over the right half of another", {{1, U'漢'}, {2, U'字'}}, ". 字.."},
      {"wide over the left half of another", {{2, U'漢'}, {1, U'字'}}, ".字 .."},
      {"wide over wide", {{1, U'漢'}, {1, U'字'}}, ".字..."},
      {"wide in the last column is a blank", {{5, U'漢'}}, "..... "},
      {"outside the screen is ignored", {{-1, U'x'}, {6, U'x'}, {99, U'漢'}}, "......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryScreen screen(6, 1);
    // Dots first, so that a cell blanked by a write shows as a space and an untouched one stays a
    // dot. A wide character is one character of the string but two columns: ".漢a.." covers six
    // cells.
    for (std::int64_t x = 0; x < 6; ++x) screen.SetContent(x, 0, U'.', {});
    for (const Write& w : c.writes) screen.SetContent(w.x, 0, w.c, {});
    EXPECT_EQ(screen.Row(0), c.want);
  }
}

TEST(MemoryScreenTest, CellsKeepStyleMarksAndContinuation) {
  MemoryScreen screen(4, 2);
  screen.SetContent(0, 0, U'e', U"\u0301", kRed);
  screen.SetContent(1, 1, U'漢', kRed.Bold());
  // Rows -1 and 2 lie just outside a grid two rows high; both writes must leave no trace in the
  // text compared below.
  screen.SetContent(0, -1, U'x', {});
  screen.SetContent(0, 2, U'x', {});
  EXPECT_EQ(screen.At(0, 0).combining, U"\u0301");
  EXPECT_EQ(screen.At(0, 0).style, kRed);
  EXPECT_TRUE(screen.At(2, 1).continuation);
  EXPECT_EQ(screen.At(2, 1).style, kRed.Bold());
  EXPECT_EQ(screen.ToString(), "e\u0301   \n 漢 \n");
  // Clear must reset the style and the continuation flag as well as the character: a flag left set
  // would make Row skip a column.
  screen.Clear();
  EXPECT_EQ(screen.ToString(), "    \n    \n");
  EXPECT_EQ(screen.At(1, 1).style, Style{});
  EXPECT_FALSE(screen.At(2, 1).continuation);
}

TEST(MemoryScreenTest, EventsComeOutInOrderAndPollNeverWaits) {
  MemoryScreen screen(3, 3);
  EXPECT_FALSE(screen.PollEvent().has_value());
  screen.InjectKey(key::Up);
  screen.InjectKey(key::Rune, U'q');
  screen.Resize(5, 2);
  ASSERT_EQ(screen.Pending(), 3u);
  const auto up = screen.PollEvent();
  ASSERT_TRUE(up && std::holds_alternative<KeyEvent>(*up));
  EXPECT_EQ(std::get<KeyEvent>(*up).Key(), key::Up);
  EXPECT_EQ(std::get<KeyEvent>(*up).Rune(), 0U);
  const auto q = screen.PollEvent();
  ASSERT_TRUE(q && std::holds_alternative<KeyEvent>(*q));
  EXPECT_EQ(std::get<KeyEvent>(*q).Rune(), U'q');
  const auto resize = screen.PollEvent();
  ASSERT_TRUE(resize && std::holds_alternative<ResizeEvent>(*resize));
  EXPECT_EQ(std::get<ResizeEvent>(*resize).Width(), 5);
  EXPECT_EQ(std::get<ResizeEvent>(*resize).Height(), 2);
  EXPECT_FALSE(screen.PollEvent().has_value());
}

// What the program posts comes out before the terminal's events already queued (keys read ahead),
// each kind in its own order; TakeFirst looks in the same order.
TEST(MemoryScreenTest, PostedEventsComeBeforeTheTerminalsReadAhead) {
  using Event = std::variant<KeyEvent, PasteEvent, ResizeEvent, ErrorEvent, int>;
  // The int alternative plays an event of the application's own, which tells posted events from
  // the terminal's.
  MemoryScreen<Event> screen(3, 3);
  const auto next = [&screen]() -> std::string {
    const auto ev = screen.PollEvent();
    if (!ev) return "none";
    if (const auto* n = std::get_if<int>(&*ev)) return "posted " + std::to_string(*n);
    if (const auto* k = std::get_if<KeyEvent>(&*ev)) {
      return "key " + std::string(1, static_cast<char>(k->Rune()));
    }
    return std::holds_alternative<ResizeEvent>(*ev) ? "resize" : "other";
  };
  screen.InjectKey(key::Rune, U'a');
  screen.InjectKey(key::Rune, U'b');
  screen.PostEvent(1);
  screen.Resize(4, 4);
  screen.PostEvent(2);
  ASSERT_EQ(screen.Pending(), 5u);
  EXPECT_EQ(next(), "posted 1");
  // Posted while a key of the terminal's waits: still ahead of it.
  screen.PostEvent(3);
  EXPECT_EQ(next(), "posted 2");
  EXPECT_EQ(next(), "posted 3");
  EXPECT_EQ(next(), "key a");
  screen.PostEvent(4);
  // The match accepts ints and keys alike, so getting 4 rather than the waiting key b shows that
  // posted events are searched first.
  const auto taken = screen.TakeFirst([](const Event& e) {
    return std::holds_alternative<int>(e) || std::holds_alternative<KeyEvent>(e);
  });
  ASSERT_TRUE(taken && std::holds_alternative<int>(*taken));
  EXPECT_EQ(std::get<int>(*taken), 4);
  EXPECT_EQ(next(), "key b");
  EXPECT_EQ(next(), "resize");
  EXPECT_EQ(next(), "none");
}

// The ring keeps the order across its wrap and its growth, and TakeFirst leaves the others in
// theirs.
TEST(EventQueueTest, FirstInFirstOutThroughWrapsAndGrowth) {
  EventQueue<int> queue;
  int next = 0;
  int expected = 0;
  // Half in, half out, many times over: the head goes round the ring.
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 40; ++i) queue.Push(next++);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(queue.Pop(), expected++);
  }
  // Thirty in and ten out leave 20 queued, and the 500 that follow make 520. By then 410 numbers
  // have been popped, so the queue holds 410 to 929.
  for (int i = 0; i < 30; ++i) queue.Push(next++);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(queue.Pop(), expected++);
  // Past the first ring's size while its head is not at slot 0.
  for (int i = 0; i < 500; ++i) queue.Push(next++);
  EXPECT_EQ(queue.Size(), 520u);
  // The head is 410, an even number, so the first odd value is 411. Once it is taken, the rest
  // must read 410, 412, 413 and so on: 519 values with one gap after the first.
  const auto odd = queue.TakeFirst([](int v) { return v % 2 == 1; });
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(*odd, expected + 1);
  EXPECT_FALSE(queue.TakeFirst([](int v) { return v < 0; }).has_value());
  std::vector<int> rest;
  while (auto v = queue.Pop()) rest.push_back(*v);
  ASSERT_EQ(rest.size(), 519u);
  EXPECT_EQ(rest[0], expected);
  EXPECT_EQ(rest[1], expected + 2);
  for (std::size_t i = 2; i < rest.size(); ++i) EXPECT_EQ(rest[i], rest[i - 1] + 1);
  EXPECT_TRUE(queue.Empty());
}

TEST(MemoryScreenTest, ResizeKeepsWhatFitsAndCutsNoWideCharacterInHalf) {
  MemoryScreen screen(4, 3);
  screen.SetContent(0, 0, U'a', {});
  screen.SetContent(2, 1, U'漢', {});
  screen.SetContent(3, 2, U'z', {});
  // The wide character at columns 2 and 3 loses its right half to the new edge, so its left half
  // becomes a blank; the z, in column 3 of row 2, is cut off entirely.
  screen.Resize(3, 2);
  EXPECT_EQ(screen.ToString(), "a  \n   \n");
  EXPECT_FALSE(screen.At(2, 1).continuation);
  // Growing again adds blanks: what was cut off does not come back.
  screen.Resize(5, 3);
  EXPECT_EQ(screen.ToString(), "a    \n     \n     \n");
}

TEST(MemoryScreenTest, CursorAndCounters) {
  MemoryScreen screen(3, 3);
  EXPECT_FALSE(screen.CursorAt().has_value());
  screen.ShowCursor(2, 1);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(screen.CursorAt(), (MemorySurface::Cursor{2, 1}));
  screen.HideCursor();
  EXPECT_FALSE(screen.CursorAt().has_value());
  screen.Show();
  screen.Show();
  screen.Sync();
  screen.Beep();
  // Sync has a counter of its own and does not count as a Show.
  EXPECT_EQ(screen.Shows(), 2);
  EXPECT_EQ(screen.Syncs(), 1);
  EXPECT_EQ(screen.Beeps(), 1);
}

}  // namespace
}  // namespace tomekit::term
