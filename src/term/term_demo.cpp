// A small program that puts known cells on the real terminal, for the end-to-end check of the
// ncurses screen: a frame, a wide character, colours, and the last key read.
#include <fmt/core.h>

#include <clocale>
#include <string>

#include "term/ncurses_screen.h"
#include "term/text.h"

namespace {

using tomekit::term::Color;
using tomekit::term::Screen;
using tomekit::term::Style;

void Text(Screen& screen, std::int64_t x, std::int64_t y, std::string_view text, Style style) {
  for (const auto& g : tomekit::term::Glyphs(text)) {
    screen.SetContent(x, y, g.ch, g.combining, style);
    x += g.width;
  }
}

void Draw(Screen& screen, const std::string& last) {
  screen.Clear();
  const Style plain;
  constexpr std::int64_t w = 30;
  constexpr std::int64_t h = 6;
  for (std::int64_t x = 1; x < w - 1; ++x) {
    screen.SetContent(x, 0, U'─', plain);
    screen.SetContent(x, h - 1, U'─', plain);
  }
  for (std::int64_t y = 1; y < h - 1; ++y) {
    screen.SetContent(0, y, U'│', plain);
    screen.SetContent(w - 1, y, U'│', plain);
  }
  screen.SetContent(0, 0, U'┌', plain);
  screen.SetContent(w - 1, 0, U'┐', plain);
  screen.SetContent(0, h - 1, U'└', plain);
  screen.SetContent(w - 1, h - 1, U'┘', plain);
  Text(screen, 2, 1, "wide:漢字|", plain);
  Text(screen, 2, 2, "red", Style{}.Foreground(Color::Red));
  Text(screen, 6, 2, "maroon", Style{}.Foreground(Color::Maroon));
  Text(screen, 13, 2, "bold", Style{}.Bold());
  Text(screen, 2, 3, "ctl:\x1b[31mX", plain);
  const auto size = screen.GetSize();
  Text(screen, 2, 4, fmt::format("size={}x{}", size.width, size.height), plain);
  Text(screen, 2, 6, last, plain);
  screen.SetContent(size.width - 1, size.height - 1, U'#', plain);
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  auto screen = tomekit::term::NcursesScreen::New();
  if (!screen) {
    fmt::print(stderr, "{}\n", screen.error().Message());
    return 1;
  }
  if (auto ok = (*screen)->Init(); !ok) {
    fmt::print(stderr, "{}\n", ok.error().Message());
    return 1;
  }
  Screen& s = **screen;
  std::string last = "key=none";
  int events = 0;
  while (true) {
    Draw(s, last);
    s.Show();
    auto event = s.PollEvent();
    if (!event) break;
    ++events;
    if (auto* k = dynamic_cast<tomekit::term::KeyEvent*>(event.get())) {
      if (k->Key() == tomekit::term::key::Rune && k->Rune() == U'q') break;
      last = fmt::format("key={} rune={} n={}", k->Key(), static_cast<std::uint32_t>(k->Rune()),
                         events);
    } else if (auto* r = dynamic_cast<tomekit::term::ResizeEvent*>(event.get())) {
      last = fmt::format("resize={}x{} n={}", r->Width(), r->Height(), events);
    } else if (auto* e = dynamic_cast<tomekit::term::ErrorEvent*>(event.get())) {
      fmt::print(stderr, "{}\n", e->Text());
    }
  }
  (*screen)->Fini();
  fmt::print("term_demo: done after {} events\n", events);
  return 0;
}
