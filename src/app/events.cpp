#include "app/events.h"

namespace tomekit::app {

std::shared_ptr<AppEvent> NewEventLoadBook(std::int64_t id) {
  return std::make_shared<AppEvent>(EventLoadBook(id));
}

std::shared_ptr<AppEvent> NewEventEnterBook() {
  return std::make_shared<AppEvent>(EventEnterBook{});
}

std::shared_ptr<AppEvent> NewEventExitBook() {
  return std::make_shared<AppEvent>(EventExitBook{});
}

std::shared_ptr<AppEvent> NewEventOpenImport() {
  return std::make_shared<AppEvent>(EventOpenImport{});
}

std::shared_ptr<AppEvent> NewEventCloseImport() {
  return std::make_shared<AppEvent>(EventCloseImport{});
}

std::shared_ptr<AppEvent> NewEventAttemptImport(std::string f) {
  return std::make_shared<AppEvent>(EventAttemptImport(std::move(f)));
}

std::shared_ptr<AppEvent> NewEventQuit() {
  return std::make_shared<AppEvent>(EventQuit{});
}

std::shared_ptr<AppEvent> NewEventError(Error err) {
  return std::make_shared<AppEvent>(EventError(std::move(err)));
}

}  // namespace tomekit::app
