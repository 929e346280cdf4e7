/*
 * Checks one-row fitting at three levels: ShortenMiddle alone, FitMessage on lists of pieces, and
 * a padded MessageLine that is resized and drawn on a memory screen. The first two run tables of
 * widths chosen at the points where the next concession starts or the message stops fitting.
 * Besides the exact text, they check that a result is no wider than the cells it was given.
 */
#include "ui/message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "term/memory_screen.h"
#include "term/text.h"

namespace tomekit::ui {
namespace {

TEST(MessageTest, NamesShortenInTheirMiddle) {
  struct Case {
    std::string text;
    std::int64_t cells;
    std::string want;
  };
  const Case cases[] = {
      {"goodreads_library_export.csv", 28, "goodreads_library_export.csv"},
      {"goodreads_library_export.csv", 23, "goodreads_l…_export.csv"},
      {"goodreads_library_export.csv", 9, "good….csv"},
      {"abcdef", 3, "a…f"},
      {"abcdef", 2, "a…"},
      {"abcdef", 0, ""},
      // Wide glyphs are never split: the part that would be gets no cell.
      {"日本語の本の一覧.csv", 10, "日本….csv"},
      // A mark stays with its letter.
      {"e\u0301e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301…e\u0301"},
  };
  for (const Case& c : cases) {
    const std::string got = ShortenMiddle(c.text, c.cells);
    EXPECT_EQ(got, c.want) << c.text << " in " << c.cells;
    // At most, not equal: "日本….csv" takes 9 of its 10 cells, because the fifth cell of the start
    // cannot hold half a wide glyph.
    EXPECT_LE(term::DisplayWidth(got), c.cells) << c.text;
  }
}

struct FitCase {
  const char* name;
  Message message;
  std::int64_t cells;
  std::optional<std::string> want;
};

// The note brings its own blank and brackets, so when it is left out nothing stays behind between
// name and counts. An empty note adds no piece.
Message Summary(std::string file, std::string note, std::string counts) {
  Message m{{std::move(file), Give::Middle}};
  if (!note.empty()) m.push_back({" (" + std::move(note) + ")", Give::Right});
  m.push_back({std::move(counts), Give::Whole});
  return m;
}

TEST(MessageTest, FitsLongNamesBigCountsAndNarrowRows) {
  // 28 cells of name, 12 of note and 34 of counts make 74, so a row of 73 is the first to force a
  // change.
  const Message goodreads =
      Summary("goodreads_library_export.csv", "Goodreads", ": 1,000,000 read, 1,000,000 stored");
  // The pieces take 20, 29 and 12 cells. Dropping the last needs 20 + 29 + 1 for "…" = 50;
  // dropping both needs 21.
  const Message progress{{"1,000,000 books read", Give::Whole},
                         {", 500,000 of 1,000,000 stored", Give::Tail},
                         {", 12 refused", Give::Tail}};
  // For goodreads at 60, the name goes to 16, which leaves 62, so the note loses two cells. At 50
  // the note is gone. 43 is the 9-cell name plus 34 of counts, the least that fits.
  const FitCase cases[] = {
      {"fits as it is", goodreads, 200,
       "goodreads_library_export.csv (Goodreads): 1,000,000 read, 1,000,000 stored"},
      {"the name shortens first", goodreads, 73,
       "goodreads_lib…ry_export.csv (Goodreads): 1,000,000 read, 1,000,000 stored"},
      {"the note is cut next", goodreads, 60,
       "goodread…ort.csv (Goodrea…: 1,000,000 read, 1,000,000 stored"},
      {"the note goes", goodreads, 50, "goodread…ort.csv: 1,000,000 read, 1,000,000 stored"},
      {"the name as short as it gets", goodreads, 43,
       "good….csv: 1,000,000 read, 1,000,000 stored"},
      {"the counts do not fit", goodreads, 42, std::nullopt},
      {"a short name is not shortened", Summary("a.csv", "", ": 2 read, 2 stored"), 23,
       "a.csv: 2 read, 2 stored"},
      {"nor padded out", Summary("a.csv", "", ": 2 read, 2 stored"), 22, std::nullopt},
      {"a progress in full", progress, 61,
       "1,000,000 books read, 500,000 of 1,000,000 stored, 12 refused"},
      {"a progress gives up its tail", progress, 50,
       "1,000,000 books read, 500,000 of 1,000,000 stored…"},
      {"to its first count", progress, 21, "1,000,000 books read…"},
      {"which stays whole", progress, 20, std::nullopt},
      {"a note alone is cut", {{"waiting for the server…", Give::Right}}, 10, "waiting f…"},
      {"wide characters count two cells", Summary("本.csv", "Goodreads", ": 1 read, 1 stored"), 24,
       "本.csv: 1 read, 1 stored"},
      {"and do not fit one cell less", Summary("本.csv", "", ": 1 read, 1 stored"), 23,
       std::nullopt},
      {"an empty message", {}, 0, ""},
  };
  for (const FitCase& c : cases) {
    const auto got = FitMessage(c.message, c.cells);
    EXPECT_EQ(got, c.want) << c.name;
    // A nullopt result has no width to measure.
    if (got) {
      EXPECT_LE(term::DisplayWidth(*got), c.cells) << c.name;
    }
  }
}

TEST(MessageTest, ALineFitsItselfToItsWidthAndIsCutOnTheRightWhenItCannot) {
  MessageLine line(true);
  line.SetMessage(Summary("goodreads_library_export.csv", "", ": 1,000 read, 1,000 stored"));
  EXPECT_EQ(line.Text(), " goodreads_library_export.csv: 1,000 read, 1,000 stored ");
  // The blanks leave 38 cells and the counts take 26, so the name gets 12: less than the first
  // limit of 16, which takes the second shortening.
  line.SetSize(2, 0, 1, 40);
  ASSERT_TRUE(line.Fits());
  EXPECT_EQ(line.Shown(), " goodre…t.csv: 1,000 read, 1,000 stored ");
  // 37 is two blanks, the 9-cell name and 26 cells of counts.
  EXPECT_TRUE(line.FitsIn(37));
  EXPECT_FALSE(line.FitsIn(36));

  term::MemorySurface screen(24, 1);
  // The 18 cells inside the blanks are short of the 35 needed, so Shown falls back to CutRight: 17
  // cells of name and "…".
  line.SetSize(2, 0, 1, 20);
  EXPECT_FALSE(line.Fits());
  DrawOn(screen, line);
  // Cut on the right, never from the left.
  EXPECT_EQ(screen.ToString(), "   goodreads_library…   \n");
}

}  // namespace
}  // namespace tomekit::ui
