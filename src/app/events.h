#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "error/error.h"
#include "media/book.h"
#include "term/event.h"

namespace tomekit::app {

// The application's own events. They travel through the screen's queue beside the terminal's key,
// resize and error events; each carries the time its constructor made it (term::Event::When).

class EventLoadBook : public term::Event {
 public:
  explicit EventLoadBook(std::int64_t id) : id_(id) {}
  // The ID of the book to show.
  [[nodiscard]] std::int64_t ID() const { return id_; }

 private:
  std::int64_t id_;
};

class EventEnterBook : public term::Event {};
class EventExitBook : public term::Event {};
class EventOpenImport : public term::Event {};
class EventCloseImport : public term::Event {};
class EventQuit : public term::Event {};

class EventAttemptImport : public term::Event {
 public:
  explicit EventAttemptImport(std::string filename) : filename_(std::move(filename)) {}
  // The path as the user typed it.
  [[nodiscard]] const std::string& Filename() const { return filename_; }

 private:
  std::string filename_;
};

class EventError : public term::Event {
 public:
  explicit EventError(Error err) : err_(std::move(err)) {}
  [[nodiscard]] const Error& Err() const { return err_; }

 private:
  Error err_;
};

// Recognised and ignored by the main loop; nothing posts it.
class EventBookUpdate : public term::Event {
 public:
  explicit EventBookUpdate(std::shared_ptr<const media::Book> book) : book_(std::move(book)) {}
  [[nodiscard]] const media::Book* Book() const { return book_.get(); }

 private:
  std::shared_ptr<const media::Book> book_;
};

std::shared_ptr<EventLoadBook> NewEventLoadBook(std::int64_t id);
std::shared_ptr<EventEnterBook> NewEventEnterBook();
std::shared_ptr<EventExitBook> NewEventExitBook();
std::shared_ptr<EventOpenImport> NewEventOpenImport();
std::shared_ptr<EventCloseImport> NewEventCloseImport();
std::shared_ptr<EventAttemptImport> NewEventAttemptImport(std::string f);
std::shared_ptr<EventQuit> NewEventQuit();
std::shared_ptr<EventError> NewEventError(Error err);

}  // namespace tomekit::app
