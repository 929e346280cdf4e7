#pragma once

// Shared by the widget tests only.

#include <cstdint>
#include <string>
#include <vector>

#include "term/memory_screen.h"
#include "term/surface.h"
#include "term/text.h"
#include "ui/ui.h"
#include "unicode/utf8.h"

namespace tomekit::ui::testing {

// A surface that only logs the cells set, in order, as "x,y=c".
class RecordingSurface final : public term::Surface {
 public:
  RecordingSurface(std::int64_t width, std::int64_t height) : width_(width), height_(height) {}

  void Clear() override {}
  [[nodiscard]] term::Size GetSize() const override { return {width_, height_}; }
  using Surface::SetContent;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, std::u32string_view combining,
                  term::Style /*style*/) override {
    std::string entry = std::to_string(x) + "," + std::to_string(y) + "=";
    unicode::AppendUTF8(entry, mainc);
    for (const char32_t m : combining) unicode::AppendUTF8(entry, m);
    log.push_back(std::move(entry));
  }
  void ShowCursor(std::int64_t x, std::int64_t y) override {
    log.push_back("cursor " + std::to_string(x) + "," + std::to_string(y));
  }
  void HideCursor() override { log.emplace_back("hide"); }
  void Show() override {}
  void Sync() override {}
  void Beep() override {}

  std::vector<std::string> log;

 private:
  std::int64_t width_;
  std::int64_t height_;
};

// A widget that records what its container or box asks of it.
class Probe final : public Drawable {
 public:
  struct Rect {
    std::int64_t x, y, h, w;
    bool operator==(const Rect&) const = default;
  };

  explicit Probe(char32_t mark = U'*') : mark_(mark) {}

  void Draw(const Canvas& canvas) override {
    ++draws;
    if (visible) canvas.SetContent(rect.x, rect.y, mark_, style);
  }
  [[nodiscard]] ui::Rect Bounds() const override {
    return ui::Rect{rect.x, rect.y, rect.h, rect.w};
  }
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override {
    rect = {x, y, h, w};
    ++sizes;
  }
  void SetStyle(term::Style s) override { style = s; }
  void SetVisible(bool v) override { visible = v; }

  Rect rect{0, 0, 0, 0};
  int sizes = 0;
  int draws = 0;
  term::Style style;
  bool visible = true;

 private:
  char32_t mark_;
};

// Every cell set to c, so that a picture shows which cells a widget left alone.
inline void Fill(term::MemorySurface& screen, char32_t c) {
  const term::Size size = screen.GetSize();
  for (std::int64_t y = 0; y < size.height; ++y) {
    for (std::int64_t x = 0; x < size.width; ++x) screen.SetContent(x, y, c, term::Style{});
  }
}

}  // namespace tomekit::ui::testing
