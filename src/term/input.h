#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <optional>

#include "term/event.h"
#include "term/surface.h"

namespace tomekit::term {

// An event type a screen's queue can hold: a value type that each of the terminal's events
// converts to (a std::variant with them among its alternatives). The application names its own
// variant; the terminal layer knows nothing of what else it holds.
template <class E>
concept TerminalEvent = std::movable<E> && std::constructible_from<E, KeyEvent> &&
    std::constructible_from<E, PasteEvent> && std::constructible_from<E, ResizeEvent> &&
    std::constructible_from<E, ErrorEvent>;

// The input side of a terminal screen: one queue of events of type E, the terminal's and those
// posted, and the terminal's job control.
template <TerminalEvent E>
class Input {
 public:
  virtual ~Input() = default;

  // The next event, waiting for one. Posted events come first, in the order they were posted.
  // nullopt once the terminal has gone away or the screen has been finalised. A screen on a
  // terminal acts here on the signals that arrived (see TakeSignals).
  virtual std::optional<E> PollEvent() = 0;
  // Whether PollEvent would return at once: an event is queued or input is waiting. Lets the
  // main loop handle every waiting event before it draws one frame.
  [[nodiscard]] virtual bool HasPendingEvent() = 0;
  // Waits at most limit for an event: true as soon as PollEvent would return at once, false when
  // none came in time. Lets the main loop do a little work of its own while nobody types, without
  // polling faster than it needs to. A screen that cannot wait says at once whether one is queued.
  [[nodiscard]] virtual bool WaitForEvent(std::chrono::milliseconds limit) = 0;
  // Takes the first queued event that match accepts, reading the terminal's waiting input into
  // the queue first, without waiting. The others stay queued in their order. Lets a long task
  // notice a key that stops it while every other key waits for the next turn.
  virtual std::optional<E> TakeFirst(const std::function<bool(const E&)>& match) = 0;
  // Queues an event for a later PollEvent. Never waits and never drops the event.
  virtual void PostEvent(E event) = 0;

  // Job control, for a screen on a terminal; the others have nothing to give back and do nothing.
  // Suspend gives the terminal back, stops the process as Ctrl-Z does in a shell, and once it is
  // continued (fg) takes the terminal again and posts a resize event, so that the next frame is
  // drawn whole.
  virtual void Suspend() {}
  // Hands the terminal to run (a program that takes the terminal itself, such as an editor) and
  // takes it back after, as Suspend does around its stop: full-screen mode left before, taken
  // again after with a resize event posted, so that the next frame is drawn whole. The job
  // control signals that came meanwhile were the program's. A screen with no terminal runs it.
  virtual void HandOver(const std::function<void()>& run) { run(); }
  // Acts at once on the signals that arrived since the last poll, for work that runs long between
  // two polls and draws frames meanwhile: an end signal (SIGTERM, SIGINT, SIGQUIT...) gives the
  // terminal back and ends the process by that signal, a stop suspends, a new window size is taken
  // and posted. Costs one atomic load when nothing arrived.
  virtual void TakeSignals() {}
};

}  // namespace tomekit::term
