/*
 * Wraps a MemoryScreen as a member, since that class is final and cannot be derived from, and
 * passes each virtual call straight through. An override in a derived class replaces the
 * forwarding for that one call and can still reach the default behaviour through inner. Calls made
 * on inner itself bypass the overrides: inner.Resize queues its event without going through
 * PostEvent here.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "term/memory_screen.h"
#include "term/screen.h"

namespace tomekit::term {

// For tests: a screen that hands every call to an in-memory screen, so that a test overrides only
// what it watches (a frame shown, an event posted, a suspension asked for).
template <TerminalEvent E>
class ForwardingScreen : public Screen<E> {
 public:
  ForwardingScreen(std::int64_t width, std::int64_t height) : inner(width, height) {}

  void Clear() override { inner.Clear(); }
  [[nodiscard]] Size GetSize() const override { return inner.GetSize(); }
  using Surface::SetContent;
  // Without the using-declaration before it, this override would hide any other SetContent that
  // Surface has.
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, std::u32string_view combining,
                  Style style) override {
    inner.SetContent(x, y, mainc, combining, style);
  }
  void ShowCursor(std::int64_t x, std::int64_t y) override { inner.ShowCursor(x, y); }
  void HideCursor() override { inner.HideCursor(); }
  void Show() override { inner.Show(); }
  void Sync() override { inner.Sync(); }
  void Beep() override { inner.Beep(); }
  std::optional<E> PollEvent() override { return inner.PollEvent(); }
  bool HasPendingEvent() override { return inner.HasPendingEvent(); }
  bool WaitForEvent(std::chrono::milliseconds limit) override { return inner.WaitForEvent(limit); }
  std::optional<E> TakeFirst(const std::function<bool(const E&)>& match) override {
    return inner.TakeFirst(match);
  }
  void PostEvent(E event) override { inner.PostEvent(std::move(event)); }
  void Suspend() override { inner.Suspend(); }
  void TakeSignals() override { inner.TakeSignals(); }
  void HandOver(const std::function<void()>& run) override { inner.HandOver(run); }
  [[nodiscard]] bool HasColors() const override { return inner.HasColors(); }

  // Public, so that a test can inject keys, resize the grid or read cells and counters directly.
  MemoryScreen<E> inner;
};

}  // namespace tomekit::term
