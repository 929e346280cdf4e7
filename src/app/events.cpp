/*
 * Builds the application's events: a function makes one concrete event, and its return converts
 * that to the common Event type, so callers can raise one without naming the concrete type.
 */
#include "app/events.h"

namespace tomekit::app {

Event NewEventLoadBook(std::int64_t id) {
  return EventLoadBook(id);
}

Event NewEventEnterBook() {
  return EventEnterBook{};
}

Event NewEventExitBook() {
  return EventExitBook{};
}

Event NewEventOpenImport() {
  return EventOpenImport{};
}

Event NewEventCloseImport() {
  return EventCloseImport{};
}

// Taken by value and moved on, so a caller passing a temporary path pays for no copy of the
// string.
Event NewEventAttemptImport(std::string f) {
  return EventAttemptImport(std::move(f));
}

Event NewEventOpenExport() {
  return EventOpenExport{};
}

Event NewEventCloseExport() {
  return EventCloseExport{};
}

Event NewEventOpenStats() {
  return EventOpenStats{};
}

Event NewEventCloseStats() {
  return EventCloseStats{};
}

Event NewEventOpenHelp() {
  return EventOpenHelp{};
}

Event NewEventCloseHelp() {
  return EventCloseHelp{};
}

Event NewEventAsk(Question q, std::string text) {
  return EventAsk(q, std::move(text));
}

// Takes only the question, not the text that NewEventAsk carries with it.
Event NewEventCloseQuestion(Question q) {
  return EventCloseQuestion(q);
}

Event NewEventQuit() {
  return EventQuit{};
}

Event NewEventError(Error err) {
  return EventError(std::move(err));
}

}  // namespace tomekit::app
