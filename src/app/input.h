#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/screen_tree.h"
#include "app/state.h"
#include "media/book.h"
#include "term/event.h"
#include "term/screen.h"

namespace tomekit::app {

// The first book in books whose ID is id, or a new empty book. The result shares ownership of
// the collection, so it stays valid after the state store's collection is replaced.
std::shared_ptr<const media::Book> GetBookByID(std::int64_t id, const Collection& books);

// GetBookByID without walking the collection on every call: the positions of one collection are
// indexed once, the first time it is asked, so a key press costs the same with a million books.
class BookIndex {
 public:
  std::shared_ptr<const media::Book> Find(std::int64_t id, const Collection& books);

 private:
  std::weak_ptr<const std::vector<media::Book>> indexed_;  // weak: a freed one never matches
  std::unordered_map<std::int64_t, std::size_t> first_;
};

// The key handler: turns a key into an application event by the UI state under kUIStateKey, or
// edits the import popup's path line. While the error popup is shown, Enter and Esc only close it.
void HandleKey(const term::KeyEvent& ev, term::Screen& screen, State& state,
               const ScreenTree& tree);

}  // namespace tomekit::app
