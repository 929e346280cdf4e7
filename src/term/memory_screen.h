#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "term/event.h"
#include "term/event_queue.h"
#include "term/screen.h"
#include "term/surface.h"

namespace tomekit::term {

// A surface kept in memory, for tests and benchmarks: a grid of cells with their styles and the
// cursor. Nothing is sent anywhere.
class MemorySurface : public virtual Surface {
 public:
  struct Cell {
    char32_t ch = U' ';
    std::u32string combining;
    Style style;
    bool continuation = false;  // the right half of a wide character on the cell to the left
  };
  struct Cursor {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const Cursor&) const = default;
  };

  MemorySurface(std::int64_t width, std::int64_t height);

  void Clear() override;
  [[nodiscard]] Size GetSize() const override { return {width_, height_}; }
  using Surface::SetContent;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, std::u32string_view combining,
                  Style style) override;
  void ShowCursor(std::int64_t x, std::int64_t y) override { cursor_ = Cursor{x, y}; }
  void HideCursor() override { cursor_.reset(); }
  void Show() override { ++shows_; }
  void Sync() override { ++syncs_; }
  void Beep() override { ++beeps_; }
  [[nodiscard]] bool HasColors() const override { return colors_; }
  // A surface as a terminal without colours shows it.
  void SetColors(bool colors) { colors_ = colors; }

  // Changes the size; contents are kept where they fit.
  void ResizeGrid(std::int64_t width, std::int64_t height);

  [[nodiscard]] const Cell& At(std::int64_t x, std::int64_t y) const;
  // The grid as text: every row followed by a line feed; a wide character is written once.
  [[nodiscard]] std::string ToString() const;
  [[nodiscard]] std::string Row(std::int64_t y) const;
  [[nodiscard]] std::optional<Cursor> CursorAt() const { return cursor_; }
  [[nodiscard]] int Shows() const { return shows_; }
  [[nodiscard]] int Syncs() const { return syncs_; }
  [[nodiscard]] int Beeps() const { return beeps_; }

 private:
  Cell& Mutable(std::int64_t x, std::int64_t y) {
    return cells_[static_cast<std::size_t>(y * width_ + x)];
  }

  std::int64_t width_;
  std::int64_t height_;
  std::vector<Cell> cells_;
  std::optional<Cursor> cursor_;
  int shows_ = 0;
  int syncs_ = 0;
  int beeps_ = 0;
  bool colors_ = true;
};

// A screen kept in memory, for tests and benchmarks: the in-memory surface and the queue of events
// of type E. What is injected (keys, pastes, resizes) stands for the terminal's events read ahead,
// so a posted event comes out before them (see ScreenQueue). A poll never waits.
template <TerminalEvent E = TermEvent>
class MemoryScreen final : public MemorySurface, public Screen<E> {
 public:
  MemoryScreen(std::int64_t width, std::int64_t height) : MemorySurface(width, height) {}

  using MemorySurface::SetContent;
  // The next queued event, or nullopt when the queue is empty (a test never waits).
  std::optional<E> PollEvent() override { return queue_.Pop(); }
  bool HasPendingEvent() override { return !queue_.Empty(); }
  // A test never waits: the time limit goes by at once.
  bool WaitForEvent(std::chrono::milliseconds /*limit*/) override { return !queue_.Empty(); }
  std::optional<E> TakeFirst(const std::function<bool(const E&)>& match) override {
    return queue_.TakeFirst(match);
  }
  void PostEvent(E event) override { queue_.Post(std::move(event)); }

  // Changes the size (contents are kept where they fit) and queues a resize event.
  void Resize(std::int64_t width, std::int64_t height) {
    ResizeGrid(width, height);
    Inject(E(ResizeEvent(width, height)));
  }
  void InjectKey(int key, char32_t rune = 0, std::uint8_t modifiers = mod::None) {
    Inject(E(KeyEvent(key, rune, modifiers)));
  }
  void InjectPaste(std::u32string text) { Inject(E(PasteEvent(std::move(text)))); }
  // An event as the terminal would have made it: behind the terminal's others.
  void Inject(E event) { queue_.PutFromTerminal(std::move(event)); }

  [[nodiscard]] std::size_t Pending() const { return queue_.Size(); }

 private:
  ScreenQueue<E> queue_;
};

}  // namespace tomekit::term
