#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "term/memory_screen.h"
#include "term/screen.h"

namespace tomekit::term {

// For tests: a screen that hands every call to an in-memory screen, so that a test overrides only
// what it watches (a frame shown, an event posted, a suspension asked for).
class ForwardingScreen : public Screen {
 public:
  ForwardingScreen(std::int64_t width, std::int64_t height) : inner(width, height) {}

  void Clear() override { inner.Clear(); }
  [[nodiscard]] Size GetSize() const override { return inner.GetSize(); }
  using Screen::SetContent;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, std::u32string_view combining,
                  Style style) override {
    inner.SetContent(x, y, mainc, combining, style);
  }
  void ShowCursor(std::int64_t x, std::int64_t y) override { inner.ShowCursor(x, y); }
  void HideCursor() override { inner.HideCursor(); }
  void Show() override { inner.Show(); }
  void Sync() override { inner.Sync(); }
  void Beep() override { inner.Beep(); }
  std::shared_ptr<Event> PollEvent() override { return inner.PollEvent(); }
  bool HasPendingEvent() override { return inner.HasPendingEvent(); }
  std::shared_ptr<Event> TakeFirst(const std::function<bool(const Event&)>& match) override {
    return inner.TakeFirst(match);
  }
  void PostEvent(std::shared_ptr<Event> event) override { inner.PostEvent(std::move(event)); }
  void Suspend() override { inner.Suspend(); }
  void TakeSignals() override { inner.TakeSignals(); }
  [[nodiscard]] bool HasColors() const override { return inner.HasColors(); }

  MemoryScreen inner;
};

}  // namespace tomekit::term
