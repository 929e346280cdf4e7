#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "term/event.h"
#include "term/event_queue.h"
#include "term/screen.h"
#include "term/surface.h"

namespace tomekit::term {

// Where a terminal puts the events it makes, in the order it makes them.
class EventSink {
 public:
  virtual void Put(TermEvent event) = 0;

 protected:
  ~EventSink() = default;
};

// A terminal without a queue: its surface, its input as the terminal's own events, and its job
// control. The ncurses screen is one; QueuedScreen gives it the queue of the application's events.
class Terminal : public Surface {
 public:
  // Waits for the terminal's next input and puts the events it makes into sink: the key or paste
  // read, the resize a signal brought. False, putting nothing, once the terminal is gone (the
  // read that found it gone puts an ErrorEvent and returns true).
  virtual bool Read(EventSink& sink) = 0;
  // Whether a Read would return at once.
  [[nodiscard]] virtual bool InputWaiting() = 0;
  // Waits at most limit for input (or a signal that makes an event, put into sink): true when a
  // Read would return at once.
  [[nodiscard]] virtual bool WaitInput(EventSink& /*sink*/, std::chrono::milliseconds /*limit*/) {
    return InputWaiting();
  }
  // As Input::Suspend and Input::TakeSignals; the resize they make goes into sink.
  virtual void Suspend(EventSink& /*sink*/) {}
  virtual void TakeSignals(EventSink& /*sink*/) {}
  virtual void HandOver(EventSink& /*sink*/, const std::function<void()>& run) { run(); }
  // True once the terminal has been given back for good (Fini): polling ends, whatever is queued.
  [[nodiscard]] virtual bool Finished() const { return false; }
};

// A screen of events E over a terminal: the events the application posted, then the terminal's
// events read ahead (a key read by TakeFirst, a resize a signal brought), each in the order they
// came (see ScreenQueue); the terminal is read only when both are empty.
template <TerminalEvent E>
class QueuedScreen : public Screen<E>, private EventSink {
 public:
  explicit QueuedScreen(Terminal& terminal) : terminal_(terminal) {}

  void Clear() override { terminal_.Clear(); }
  [[nodiscard]] Size GetSize() const override { return terminal_.GetSize(); }
  using Surface::SetContent;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, std::u32string_view combining,
                  Style style) override {
    terminal_.SetContent(x, y, mainc, combining, style);
  }
  void ShowCursor(std::int64_t x, std::int64_t y) override { terminal_.ShowCursor(x, y); }
  void HideCursor() override { terminal_.HideCursor(); }
  void Show() override { terminal_.Show(); }
  void Sync() override { terminal_.Sync(); }
  void Beep() override { terminal_.Beep(); }
  [[nodiscard]] bool HasColors() const override { return terminal_.HasColors(); }

  std::optional<E> PollEvent() override {
    if (terminal_.Finished()) return std::nullopt;
    if (queue_.Empty() && !terminal_.Read(*this)) return std::nullopt;
    return queue_.Pop();
  }
  bool HasPendingEvent() override {
    return !terminal_.Finished() && (!queue_.Empty() || terminal_.InputWaiting());
  }
  bool WaitForEvent(std::chrono::milliseconds limit) override {
    if (terminal_.Finished() || !queue_.Empty()) return true;
    return terminal_.WaitInput(*this, limit) || !queue_.Empty();
  }
  std::optional<E> TakeFirst(const std::function<bool(const E&)>& match) override {
    while (terminal_.InputWaiting()) {
      if (!terminal_.Read(*this)) break;
    }
    return queue_.TakeFirst(match);
  }
  void PostEvent(E event) override { queue_.Post(std::move(event)); }
  void Suspend() override { terminal_.Suspend(*this); }
  void TakeSignals() override { terminal_.TakeSignals(*this); }
  void HandOver(const std::function<void()>& run) override { terminal_.HandOver(*this, run); }

 private:
  void Put(TermEvent event) override {
    std::visit([this](auto&& e) { queue_.PutFromTerminal(E(std::forward<decltype(e)>(e))); },
               std::move(event));
  }

  Terminal& terminal_;
  ScreenQueue<E> queue_;
};

}  // namespace tomekit::term
