// A small program that puts known cells on the real terminal, for the end-to-end check of the
// ncurses screen: a frame, a wide character, colours, and the last key read.
#include <fmt/core.h>

#include <clocale>
#include <string>
#include <variant>

#include "term/ncurses_screen.h"
#include "term/text.h"

namespace {

using tomekit::term::Color;
using tomekit::term::Style;
using tomekit::term::Surface;

void Text(Surface& screen, std::int64_t x, std::int64_t y, std::string_view text, Style style) {
  for (const auto& g : tomekit::term::Glyphs(text)) {
    screen.SetContent(x, y, g.ch, g.combining, style);
    x += g.width;
  }
}

void Draw(Surface& screen, const std::string& last) {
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
  // Grapheme clusters, each between brackets with a bar at column 20: the bracket after the
  // cluster is placed by the cells this program gives it, so a terminal that gives it others
  // shows a gap or a broken cluster.
  static constexpr std::string_view kClusters[] = {
      "\U0001F468\u200D\U0001F469\u200D\U0001F467",  // family, joined
      "\U0001F1EB\U0001F1F7",                        // flag: two regional indicators
      "e\u0301\u0302\u0303",                         // a letter with three marks
      "\u2764\uFE0F",                                // heart with the emoji selector
      "\U0001F44D\U0001F3FD",                        // thumbs up with a skin tone
      "\u1100\u1161\u11A8",                          // a Hangul syllable in jamo
      "\u0915\u094D\u0937",                          // a Devanagari conjunct
      "\U0001F3F3\uFE0F\u200D\U0001F308",            // rainbow flag
      "1\uFE0F\u20E3",                               // keycap
  };
  std::int64_t y = 8;
  for (const std::string_view cluster : kClusters) {
    if (y >= size.height - 1) break;
    screen.SetContent(0, y, U'[', plain);
    const std::int64_t end = [&] {
      std::int64_t x = 1;
      for (const auto& g : tomekit::term::Glyphs(cluster)) {
        screen.SetContent(x, y, g.ch, g.combining, plain);
        x += g.width;
      }
      return x;
    }();
    screen.SetContent(end, y, U']', plain);
    screen.SetContent(20, y, U'|', plain);
    ++y;
  }
  if (size.height > 7) {
    Text(screen, 22, 7, "bold", Style{}.Bold());
    Text(screen, 27, 7, "rev", Style{}.Reverse());
    Text(screen, 31, 7, screen.HasColors() ? "colors" : "mono", plain);
  }
  screen.SetContent(size.width - 1, size.height - 1, U'#', plain);
}

// The event as the demo's last line shows it: keys with their modifiers when there are any,
// pastes with their length and their start (line breaks as "|").
std::string Describe(const tomekit::term::KeyEvent& k, int n) {
  if (k.Modifiers() != 0) {
    return fmt::format("key={} rune={} mods={} n={}", k.Key(), static_cast<std::uint32_t>(k.Rune()),
                       k.Modifiers(), n);
  }
  return fmt::format("key={} rune={} n={}", k.Key(), static_cast<std::uint32_t>(k.Rune()), n);
}

std::string Describe(const tomekit::term::PasteEvent& p, int n) {
  std::string start = tomekit::term::EncodeUTF8(std::u32string_view(p.Text()).substr(0, 12));
  for (char& c : start) {
    if (c == '\n') c = '|';
  }
  return fmt::format("paste={} text={} n={}", p.Text().size(), start, n);
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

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
  tomekit::term::QueuedScreen<tomekit::term::TermEvent> s(**screen);
  std::string last = "key=none";
  int events = 0;
  bool quit = false;
  while (!quit) {
    Draw(s, last);
    s.Show();
    auto event = s.PollEvent();
    if (!event) break;
    ++events;
    std::visit(
        Overloaded{
            [&](const tomekit::term::KeyEvent& k) {
              quit = k.Key() == tomekit::term::key::Rune && k.Rune() == U'q';
              last = Describe(k, events);
            },
            [&](const tomekit::term::PasteEvent& p) { last = Describe(p, events); },
            [&](const tomekit::term::ResizeEvent& r) {
              last = fmt::format("resize={}x{} n={}", r.Width(), r.Height(), events);
            },
            [&](const tomekit::term::ErrorEvent& e) { fmt::print(stderr, "{}\n", e.Text()); },
        },
        *event);
  }
  (*screen)->Fini();
  fmt::print("term_demo: done after {} events\n", events);
  return 0;
}
