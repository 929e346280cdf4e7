#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "error/error.h"
#include "media/book.h"
#include "term/event.h"

namespace tomekit::app {

// The application's own events. They travel through the screen's queue beside the terminal's key,
// resize and error events, each wrapped in an AppEvent, and are dispatched with std::visit: an
// event without a handler does not compile.

class EventLoadBook {
 public:
  explicit EventLoadBook(std::int64_t id) : id_(id) {}
  // The ID of the book to show.
  [[nodiscard]] std::int64_t ID() const { return id_; }

 private:
  std::int64_t id_;
};

struct EventEnterBook {};
struct EventExitBook {};
struct EventOpenImport {};
struct EventCloseImport {};
struct EventQuit {};

class EventAttemptImport {
 public:
  explicit EventAttemptImport(std::string filename) : filename_(std::move(filename)) {}
  // The path as the user typed it.
  [[nodiscard]] const std::string& Filename() const { return filename_; }

 private:
  std::string filename_;
};

class EventError {
 public:
  explicit EventError(Error err) : err_(std::move(err)) {}
  [[nodiscard]] const Error& Err() const { return err_; }

 private:
  Error err_;
};

// Recognised and ignored by the main loop; nothing posts it.
class EventBookUpdate {
 public:
  explicit EventBookUpdate(std::shared_ptr<const media::Book> book) : book_(std::move(book)) {}
  [[nodiscard]] const media::Book* Book() const { return book_.get(); }

 private:
  std::shared_ptr<const media::Book> book_;
};

using AppEventKind =
    std::variant<EventLoadBook, EventEnterBook, EventExitBook, EventOpenImport, EventCloseImport,
                 EventAttemptImport, EventQuit, EventError, EventBookUpdate>;

// One application event in the screen's queue; When() is the time it was made.
class AppEvent : public term::Event {
 public:
  explicit AppEvent(AppEventKind kind) : kind_(std::move(kind)) {}
  [[nodiscard]] const AppEventKind& Kind() const { return kind_; }
  // The event if it is a T, else nullptr.
  template <class T>
  [[nodiscard]] const T* As() const {
    return std::get_if<T>(&kind_);
  }

 private:
  AppEventKind kind_;
};

// The event of kind T inside a queued event, or nullptr.
template <class T>
[[nodiscard]] const T* EventAs(const term::Event& ev) {
  const auto* app = dynamic_cast<const AppEvent*>(&ev);
  return app != nullptr ? app->As<T>() : nullptr;
}

std::shared_ptr<AppEvent> NewEventLoadBook(std::int64_t id);
std::shared_ptr<AppEvent> NewEventEnterBook();
std::shared_ptr<AppEvent> NewEventExitBook();
std::shared_ptr<AppEvent> NewEventOpenImport();
std::shared_ptr<AppEvent> NewEventCloseImport();
std::shared_ptr<AppEvent> NewEventAttemptImport(std::string f);
std::shared_ptr<AppEvent> NewEventQuit();
std::shared_ptr<AppEvent> NewEventError(Error err);

}  // namespace tomekit::app
