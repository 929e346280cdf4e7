#include "app/events.h"

namespace tomekit::app {

std::shared_ptr<EventLoadBook> NewEventLoadBook(std::int64_t id) {
  return std::make_shared<EventLoadBook>(id);
}

std::shared_ptr<EventEnterBook> NewEventEnterBook() {
  return std::make_shared<EventEnterBook>();
}

std::shared_ptr<EventExitBook> NewEventExitBook() {
  return std::make_shared<EventExitBook>();
}

std::shared_ptr<EventOpenImport> NewEventOpenImport() {
  return std::make_shared<EventOpenImport>();
}

std::shared_ptr<EventCloseImport> NewEventCloseImport() {
  return std::make_shared<EventCloseImport>();
}

std::shared_ptr<EventAttemptImport> NewEventAttemptImport(std::string f) {
  return std::make_shared<EventAttemptImport>(std::move(f));
}

std::shared_ptr<EventQuit> NewEventQuit() {
  return std::make_shared<EventQuit>();
}

std::shared_ptr<EventError> NewEventError(Error err) {
  return std::make_shared<EventError>(std::move(err));
}

}  // namespace tomekit::app
