#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "term/event.h"
#include "term/style.h"

namespace tomekit::term {

struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The terminal screen as the widgets and the main loop see it: a grid of cells and one queue of
// events. Implemented by the ncurses screen and by the in-memory screen of the tests.
class Screen {
 public:
  virtual ~Screen() = default;

  // Every cell to a blank in the default style.
  virtual void Clear() = 0;
  [[nodiscard]] virtual Size GetSize() const = 0;
  // Sets the cell at column x, row y. A character of display width 2 covers the cell to its right
  // as well; combining holds zero-width marks shown on the same cell. Cells outside the screen
  // are ignored. Control characters must not be passed (the text helpers replace them).
  virtual void SetContent(std::int64_t x, std::int64_t y, char32_t mainc,
                          std::u32string_view combining, Style style) = 0;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, Style style) {
    SetContent(x, y, mainc, {}, style);
  }
  virtual void ShowCursor(std::int64_t x, std::int64_t y) = 0;
  virtual void HideCursor() = 0;
  // Sends the cells changed since the last Show or Sync.
  virtual void Show() = 0;
  // Repaints every cell.
  virtual void Sync() = 0;
  virtual void Beep() = 0;
  // The next event, waiting for one. Posted events come first, in the order they were posted.
  // Returns nullptr once the terminal has gone away or the screen has been finalised. A screen on
  // a terminal acts here on the signals that arrived (see TakeSignals).
  virtual std::shared_ptr<Event> PollEvent() = 0;
  // Whether PollEvent would return at once: an event is queued or input is waiting. Lets the
  // main loop handle every waiting event before it draws one frame.
  [[nodiscard]] virtual bool HasPendingEvent() = 0;
  // Takes the first queued event that match accepts, reading the terminal's waiting input into
  // the queue first, without waiting. The others stay queued in their order. Lets a long task
  // notice a key that stops it while every other key waits for the next turn.
  virtual std::shared_ptr<Event> TakeFirst(const std::function<bool(const Event&)>& match) = 0;
  // Queues an event for a later PollEvent. Never waits and never drops the event.
  virtual void PostEvent(std::shared_ptr<Event> event) = 0;

  // Job control, for a screen on a terminal; the others have nothing to give back and do nothing.
  // Suspend gives the terminal back, stops the process as Ctrl-Z does in a shell, and once it is
  // continued (fg) takes the terminal again and posts a resize event, so that the next frame is
  // drawn whole.
  virtual void Suspend() {}
  // Acts at once on the signals that arrived since the last poll, for work that runs long between
  // two polls and draws frames meanwhile: an end signal (SIGTERM, SIGINT, SIGQUIT...) gives the
  // terminal back and ends the process by that signal, a stop suspends, a new window size is taken
  // and posted. Costs one atomic load when nothing arrived.
  virtual void TakeSignals() {}
  // False on a terminal without colours, or when the user asked for none (NO_COLOR set and not
  // empty): styles must then show with attributes alone.
  [[nodiscard]] virtual bool HasColors() const { return true; }
};

}  // namespace tomekit::term
