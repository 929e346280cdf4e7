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

Event NewEventAttemptImport(std::string f) {
  return EventAttemptImport(std::move(f));
}

Event NewEventQuit() {
  return EventQuit{};
}

Event NewEventError(Error err) {
  return EventError(std::move(err));
}

}  // namespace tomekit::app
