#include "term/memory_screen.h"

#include <gtest/gtest.h>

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
    for (std::int64_t x = 0; x < 6; ++x) screen.SetContent(x, 0, U'.', {});
    for (const Write& w : c.writes) screen.SetContent(w.x, 0, w.c, {});
    EXPECT_EQ(screen.Row(0), c.want);
  }
}

TEST(MemoryScreenTest, CellsKeepStyleMarksAndContinuation) {
  MemoryScreen screen(4, 2);
  screen.SetContent(0, 0, U'e', U"\u0301", kRed);
  screen.SetContent(1, 1, U'漢', kRed.Bold());
  screen.SetContent(0, -1, U'x', {});
  screen.SetContent(0, 2, U'x', {});
  EXPECT_EQ(screen.At(0, 0).combining, U"\u0301");
  EXPECT_EQ(screen.At(0, 0).style, kRed);
  EXPECT_TRUE(screen.At(2, 1).continuation);
  EXPECT_EQ(screen.At(2, 1).style, kRed.Bold());
  EXPECT_EQ(screen.ToString(), "e\u0301   \n 漢 \n");
  screen.Clear();
  EXPECT_EQ(screen.ToString(), "    \n    \n");
  EXPECT_EQ(screen.At(1, 1).style, Style{});
  EXPECT_FALSE(screen.At(2, 1).continuation);
}

TEST(MemoryScreenTest, EventsComeOutInOrderAndPollNeverWaits) {
  MemoryScreen screen(3, 3);
  EXPECT_EQ(screen.PollEvent(), nullptr);
  screen.InjectKey(key::Up);
  screen.InjectKey(key::Rune, U'q');
  screen.Resize(5, 2);
  ASSERT_EQ(screen.Pending(), 3u);
  auto up = std::dynamic_pointer_cast<KeyEvent>(screen.PollEvent());
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Key(), key::Up);
  EXPECT_EQ(up->Rune(), 0U);
  auto q = std::dynamic_pointer_cast<KeyEvent>(screen.PollEvent());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Rune(), U'q');
  auto resize = std::dynamic_pointer_cast<ResizeEvent>(screen.PollEvent());
  ASSERT_NE(resize, nullptr);
  EXPECT_EQ(resize->Width(), 5);
  EXPECT_EQ(resize->Height(), 2);
  EXPECT_EQ(screen.PollEvent(), nullptr);
}

TEST(MemoryScreenTest, ResizeKeepsWhatFitsAndCutsNoWideCharacterInHalf) {
  MemoryScreen screen(4, 3);
  screen.SetContent(0, 0, U'a', {});
  screen.SetContent(2, 1, U'漢', {});
  screen.SetContent(3, 2, U'z', {});
  screen.Resize(3, 2);
  EXPECT_EQ(screen.ToString(), "a  \n   \n");
  EXPECT_FALSE(screen.At(2, 1).continuation);
  screen.Resize(5, 3);
  EXPECT_EQ(screen.ToString(), "a    \n     \n     \n");
}

TEST(MemoryScreenTest, CursorAndCounters) {
  MemoryScreen screen(3, 3);
  EXPECT_FALSE(screen.CursorAt().has_value());
  screen.ShowCursor(2, 1);
  EXPECT_EQ(screen.CursorAt(), (MemoryScreen::Cursor{2, 1}));
  screen.HideCursor();
  EXPECT_FALSE(screen.CursorAt().has_value());
  screen.Show();
  screen.Show();
  screen.Sync();
  screen.Beep();
  EXPECT_EQ(screen.Shows(), 2);
  EXPECT_EQ(screen.Syncs(), 1);
  EXPECT_EQ(screen.Beeps(), 1);
}

}  // namespace
}  // namespace tomekit::term
