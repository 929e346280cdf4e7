// Drawing cost of the widgets: the whole screen tree at 200x60, and the list alone, whose cost
// must not grow with the number of items.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "media/book.h"
#include "term/event.h"
#include "term/memory_screen.h"
#include "term/text.h"
#include "ui/book_details.h"
#include "ui/box.h"
#include "ui/editable_text_line.h"
#include "ui/list.h"
#include "ui/ui.h"

namespace {

using namespace tomekit;

std::vector<ui::ListKeyValue> Titles(std::int64_t n) {
  std::vector<ui::ListKeyValue> items;
  items.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    items.push_back(
        {i + 1, "The Collected Stories, volume " + std::to_string(i) + " — Éditions 東京"});
  }
  return items;
}

std::shared_ptr<const media::Book> SampleBook() {
  return std::make_shared<const media::Book>(media::Book{
      .ID = 1,
      .Title = "Dune",
      .Authors = {"Frank Herbert"},
      .SortAuthor = "Herbert, Frank",
      .ISBN10 = "0441013597",
      .ISBN13 = "9780441013593",
      .Format = "Paperback",
      .Genre = "Science fiction",
      .Publisher = "Ace",
      .Series = "Dune",
      .Volume = "1",
      .Year = "1965",
      .Signed = false,
      .Description = std::string(150, 'd'),
      .Notes = "",
      .CoverURL = "",
      .Childrens = false,
  });
}

// The screen tree's widgets: two panes in a percent container and the import popup over them.
void BM_DrawScreenTree(benchmark::State& state) {
  constexpr std::int64_t kWidth = 200;
  constexpr std::int64_t kHeight = 60;
  term::MemorySurface screen(kWidth, kHeight);
  auto list = ui::NewList(Titles(state.range(0)), 0);
  auto details = ui::NewBookDetails(SampleBook());
  auto menu = ui::NewBox("tomekit", {"˄˅ select", "⏎ edit", "(n)ew", "(i)mport", "(q)uit"},
                         {{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, list}},
                         ui::StyleActive, false);
  auto activeBook =
      ui::NewBox("book", {"˄˅ select", "⏎ edit", "(esc) close"},
                 {{ui::Offsets{.Top = 1, .Left = 2}, details}}, ui::StyleInactive, false);
  auto container =
      ui::NewContainer({{ui::Offsets{.Percent = 1}, menu}, {ui::Offsets{.Percent = 2}, activeBook}},
                       ui::LayoutHorizontalPercent);
  auto fileSelector = ui::NewEditableTextLine("/home/reader/books/import.csv");
  fileSelector->ResetCursor(false);
  auto popup =
      ui::NewBox("import csv file", {"⏎ submit", "(esc)close"},
                 {{ui::Offsets{.Top = 2, .Left = 2}, fileSelector}}, ui::StyleActive, false);
  container->SetSize(0, 0, kHeight, kWidth);
  popup->SetSize(6, 3, 5, 80);
  const auto rows = static_cast<std::int64_t>(list->ListMembers().size());
  std::int64_t selected = 0;
  for (auto _ : state) {
    list->SetSelected(selected);
    selected = (selected + 7) % rows;
    DrawOn(screen, *container);
    DrawOn(screen, *popup);
    screen.Show();
    benchmark::DoNotOptimize(screen.At(0, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawScreenTree)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// The list alone in a pane 57 rows high, the selection moving through all the items.
void BM_ListDraw(benchmark::State& state) {
  term::MemorySurface screen(66, 60);
  auto list = ui::NewList(Titles(state.range(0)), 0);
  list->SetSize(2, 1, 57, 63);
  const std::int64_t n = state.range(0);
  std::int64_t selected = 0;
  for (auto _ : state) {
    list->SetSelected(selected);
    selected = (selected + 101) % n;
    DrawOn(screen, *list);
    benchmark::DoNotOptimize(screen.At(2, 1));
  }
}
BENCHMARK(BM_ListDraw)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// 20,000 characters into the import popup's path line (78 cells), then one frame: as one paste
// (Insert), and typed one key at a time with one frame at the end (keys handled before the frame
// is drawn) or a frame after every key.
std::u32string PastedText(std::int64_t n) {
  std::u32string text;
  for (std::int64_t i = 0; i < n; ++i) text.push_back(i % 17 == 16 ? U'/' : U'a' + i % 26);
  return text;
}

// The popup's path line, its cursor at the end of what it starts with.
std::shared_ptr<ui::EditableTextLine> PathLine() {
  auto line = ui::NewEditableTextLine("/home/reader/");
  line->ResetCursor(false);
  line->SetSize(1, 1, 1, 78);
  return line;
}

void BM_LinePaste(benchmark::State& state) {
  term::MemorySurface screen(80, 3);
  const std::u32string text = PastedText(state.range(0));
  for (auto _ : state) {
    const auto line = PathLine();
    line->Insert(text);
    DrawOn(screen, *line);
    benchmark::DoNotOptimize(screen.At(1, 1));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinePaste)->Arg(20'000)->Unit(benchmark::kMicrosecond);

void BM_LineTypedThenOneFrame(benchmark::State& state) {
  term::MemorySurface screen(80, 3);
  const std::u32string text = PastedText(state.range(0));
  for (auto _ : state) {
    const auto line = PathLine();
    for (const char32_t c : text) line->HandleKey(term::KeyEvent(term::key::Rune, c));
    DrawOn(screen, *line);
    benchmark::DoNotOptimize(screen.At(1, 1));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LineTypedThenOneFrame)->Arg(20'000)->Unit(benchmark::kMicrosecond);

void BM_LineTypedAFrameAKey(benchmark::State& state) {
  term::MemorySurface screen(80, 3);
  const std::u32string text = PastedText(state.range(0));
  for (auto _ : state) {
    const auto line = PathLine();
    for (const char32_t c : text) {
      line->HandleKey(term::KeyEvent(term::key::Rune, c));
      DrawOn(screen, *line);
    }
    benchmark::DoNotOptimize(screen.At(1, 1));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LineTypedAFrameAKey)->Arg(20'000)->Unit(benchmark::kMillisecond);

// One editing key and one frame on a line of 20,000 characters: the cost stays with the cells
// shown, wherever the cursor goes.
void BM_LineKeyOnLongText(benchmark::State& state) {
  term::MemorySurface screen(80, 3);
  auto line = ui::NewEditableTextLine(term::EncodeUTF8(PastedText(state.range(0))));
  line->SetSize(1, 1, 1, 78);
  const term::KeyEvent keys[] = {
      term::KeyEvent(term::key::Home, 0), term::KeyEvent(term::key::Right, 0, term::mod::Alt),
      term::KeyEvent(term::key::End, 0), term::KeyEvent(term::key::Left, 0),
      term::KeyEvent(term::key::Left, 0, term::mod::Ctrl)};
  std::size_t k = 0;
  for (auto _ : state) {
    line->HandleKey(keys[k++ % std::size(keys)]);
    DrawOn(screen, *line);
    benchmark::DoNotOptimize(screen.At(1, 1));
  }
}
BENCHMARK(BM_LineKeyOnLongText)->Arg(20'000)->Unit(benchmark::kMicrosecond);

// A description of n characters in words of 2 to 9 letters: one paragraph, or lines of about
// `line` characters.
std::string Description(std::int64_t n, std::int64_t line) {
  std::string text;
  std::uint32_t seed = 1;
  std::int64_t inLine = 0;
  while (static_cast<std::int64_t>(text.size()) < n) {
    seed = seed * 1664525U + 1013904223U;
    const auto letters = 2 + static_cast<std::int64_t>((seed >> 10) % 8);
    for (std::int64_t i = 0; i < letters; ++i)
      text.push_back(static_cast<char>('a' + (seed >> (i % 20)) % 26));
    inLine += letters + 1;
    if (line > 0 && inLine >= line) {
      text.push_back('\n');
      inLine = 0;
    } else {
      text.push_back(' ');
    }
  }
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// One key and one frame in the book pane's text area (50 cells, 21 rows, as at 80x24) holding a
// description of 20,000 characters, the cursor in its middle: in one paragraph (each edit wraps
// it all again) and in lines of about 400 characters. The keys: a letter, Backspace, Enter,
// Backspace, Down, Up, Right, Left.
void BM_TextAreaKey(benchmark::State& state) {
  term::MemorySurface screen(80, 24);
  media::Book book;
  book.Description = Description(20'000, state.range(0));
  auto details = ui::NewBookDetails(std::make_shared<const media::Book>(book));
  details->SetSize(28, 1, 21, 50);
  details->SetSelectionVisible(true);
  details->SelectRow(15);
  auto area = ui::NewEditableTextLine(book.Description);
  area->SetMultiline(true);
  area->SetLimit(65'535, [](char32_t) -> std::size_t { return 1; });
  area->ResetCursor(true);
  area->MoveCursor(10'000);
  details->OpenRow(area);
  const term::KeyEvent keys[] = {
      term::KeyEvent(term::key::Rune, U'x'),   term::KeyEvent(term::key::Backspace2, 127),
      term::KeyEvent(term::key::Enter, U'\r'), term::KeyEvent(term::key::Backspace2, 127),
      term::KeyEvent(term::key::Down, 0),      term::KeyEvent(term::key::Up, 0),
      term::KeyEvent(term::key::Right, 0),     term::KeyEvent(term::key::Left, 0)};
  std::size_t k = 0;
  for (auto _ : state) {
    details->HandleKey(keys[k++ % std::size(keys)]);
    DrawOn(screen, *details);
    benchmark::DoNotOptimize(screen.At(28, 1));
  }
}
BENCHMARK(BM_TextAreaKey)->Arg(0)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
