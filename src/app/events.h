#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "error/error.h"
#include "media/book.h"
#include "term/event.h"
#include "term/screen.h"

namespace tomekit::app {

// The application's own events. They travel by value through the screen's queue beside the
// terminal's key, paste, resize and error events, all of them alternatives of one variant (Event),
// and are dispatched with one std::visit: an event without a handler does not compile. Each
// carries the time it was made (term::Timed).

class EventLoadBook : public term::Timed {
 public:
  explicit EventLoadBook(std::int64_t id) : id_(id) {}
  // The ID of the book to show.
  [[nodiscard]] std::int64_t ID() const { return id_; }

 private:
  std::int64_t id_;
};

struct EventEnterBook : term::Timed {};
struct EventExitBook : term::Timed {};
struct EventOpenImport : term::Timed {};
struct EventCloseImport : term::Timed {};
struct EventOpenExport : term::Timed {};
struct EventCloseExport : term::Timed {};
// The help lists the keys of the UI state it is opened in, and gives that state back.
struct EventOpenHelp : term::Timed {};
struct EventCloseHelp : term::Timed {};
// The statistics of the books listed, over the list.
struct EventOpenStats : term::Timed {};
struct EventCloseStats : term::Timed {};
struct EventQuit : term::Timed {};

// The yes/no questions of the question popup, each with the UI state that answers it.
enum class Question : std::uint8_t {
  Delete,         // IN_DELETE: the selected book, from the list
  Overwrite,      // IN_OVERWRITE: the file the export names, from the export popup
  Duplicates,     // IN_DUPLICATES: the books an import finds held already, from the import popup
  Return,         // IN_RETURN: the selected book, out, from the list
  ChangedDelete,  // IN_DELETE: the selected book, changed elsewhere since it was shown
  UndoImport,     // IN_UNDO: an import, as a whole, from the list or the history
};

class EventAsk : public term::Timed {
 public:
  EventAsk(Question q, std::string text) : question_(q), text_(std::move(text)) {}
  [[nodiscard]] Question Asked() const { return question_; }
  [[nodiscard]] const std::string& Text() const { return text_; }

 private:
  Question question_;
  std::string text_;
};

// Closes the question; the keys go back to where it was asked from.
class EventCloseQuestion : public term::Timed {
 public:
  explicit EventCloseQuestion(Question q) : question_(q) {}
  [[nodiscard]] Question Asked() const { return question_; }

 private:
  Question question_;
};

class EventAttemptImport : public term::Timed {
 public:
  explicit EventAttemptImport(std::string filename) : filename_(std::move(filename)) {}
  // The path as the user typed it.
  [[nodiscard]] const std::string& Filename() const { return filename_; }

 private:
  std::string filename_;
};

class EventError : public term::Timed {
 public:
  explicit EventError(Error err) : err_(std::move(err)) {}
  [[nodiscard]] const Error& Err() const { return err_; }

 private:
  Error err_;
};

// Recognised and ignored by the main loop; nothing posts it.
class EventBookUpdate : public term::Timed {
 public:
  explicit EventBookUpdate(std::shared_ptr<const media::Book> book) : book_(std::move(book)) {}
  [[nodiscard]] const media::Book* Book() const { return book_.get(); }

 private:
  std::shared_ptr<const media::Book> book_;
};

// Every event of the screen's queue: the terminal's and the application's.
using Event = std::variant<term::KeyEvent, term::PasteEvent, term::ResizeEvent, term::ErrorEvent,
                           EventLoadBook, EventEnterBook, EventExitBook, EventOpenImport,
                           EventCloseImport, EventAttemptImport, EventOpenExport, EventCloseExport,
                           EventOpenHelp, EventCloseHelp, EventOpenStats, EventCloseStats, EventAsk,
                           EventCloseQuestion, EventQuit, EventError, EventBookUpdate>;

// The screen the main loop runs on, with its queue of Events.
using Screen = term::Screen<Event>;

// The event if it is a T, else nullptr.
template <class T>
[[nodiscard]] const T* EventAs(const Event& ev) {
  return std::get_if<T>(&ev);
}

Event NewEventLoadBook(std::int64_t id);
Event NewEventEnterBook();
Event NewEventExitBook();
Event NewEventOpenImport();
Event NewEventCloseImport();
Event NewEventAttemptImport(std::string f);
Event NewEventOpenExport();
Event NewEventCloseExport();
Event NewEventOpenHelp();
Event NewEventCloseHelp();
Event NewEventOpenStats();
Event NewEventCloseStats();
Event NewEventAsk(Question q, std::string text);
Event NewEventCloseQuestion(Question q);
Event NewEventQuit();
Event NewEventError(Error err);

}  // namespace tomekit::app
