#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "term/screen.h"

namespace tomekit::term {

// A screen kept in memory, for tests and benchmarks: a grid of cells with their styles, the
// cursor, and a queue of injected and posted events. Nothing is sent anywhere.
class MemoryScreen final : public Screen {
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

  MemoryScreen(std::int64_t width, std::int64_t height);

  void Clear() override;
  [[nodiscard]] Size GetSize() const override { return {width_, height_}; }
  using Screen::SetContent;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, std::u32string_view combining,
                  Style style) override;
  void ShowCursor(std::int64_t x, std::int64_t y) override { cursor_ = Cursor{x, y}; }
  void HideCursor() override { cursor_.reset(); }
  void Show() override { ++shows_; }
  void Sync() override { ++syncs_; }
  void Beep() override { ++beeps_; }
  // The next queued event, or nullptr when the queue is empty (a test never waits).
  std::shared_ptr<Event> PollEvent() override;
  bool HasPendingEvent() override { return !queue_.empty(); }
  std::shared_ptr<Event> TakeFirst(const std::function<bool(const Event&)>& match) override {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (*it && match(**it)) {
        auto event = std::move(*it);
        queue_.erase(it);
        return event;
      }
    }
    return nullptr;
  }
  void PostEvent(std::shared_ptr<Event> event) override { queue_.push_back(std::move(event)); }
  [[nodiscard]] bool HasColors() const override { return colors_; }
  // A screen as a terminal without colours shows it.
  void SetColors(bool colors) { colors_ = colors; }

  // Changes the size (contents are kept where they fit) and queues a resize event.
  void Resize(std::int64_t width, std::int64_t height);
  void InjectKey(int key, char32_t rune = 0, std::uint8_t modifiers = mod::None);
  void InjectPaste(std::u32string text);

  [[nodiscard]] const Cell& At(std::int64_t x, std::int64_t y) const;
  // The grid as text: every row followed by a line feed; a wide character is written once.
  [[nodiscard]] std::string ToString() const;
  [[nodiscard]] std::string Row(std::int64_t y) const;
  [[nodiscard]] std::optional<Cursor> CursorAt() const { return cursor_; }
  [[nodiscard]] std::size_t Pending() const { return queue_.size(); }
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
  std::deque<std::shared_ptr<Event>> queue_;
  int shows_ = 0;
  int syncs_ = 0;
  int beeps_ = 0;
  bool colors_ = true;
};

}  // namespace tomekit::term
