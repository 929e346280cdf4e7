// What other instances change, seen while nobody types: the log's new rows name the books they
// touched, which are read and patched into the collection in place.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "app/main_loop.h"
#include "changelog/log.h"

namespace tomekit::app {

namespace {

// Rows a look reads at most, and books a read of them asks for at once: a large import seen
// elsewhere is read in a few statements, never in one that lists a million IDs.
constexpr std::size_t kLookRows = 5000;
constexpr std::size_t kReadBooks = 5000;
// The log's oldest rows go once there are more than this many changes and they are older than a
// year, a batch at a time.
constexpr std::size_t kKeepChanges = 1000;
constexpr int kKeepDays = 365;
constexpr std::size_t kPruneBatch = 1000;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void App::startLooking(std::optional<std::int64_t> last) {
  if (!last) return;
  if (const auto step = store_.LogIDStep()) logStep_ = *step;
  cursor_.emplace(*last, logStep_);
  waiting_.clear();
}

bool App::rowOpen() const {
  // Under the conflict question too: the answer decides what the book holds.
  const UIState ui = GetUIState(state_);
  return ui == IN_EDIT || ui == IN_CONFLICT;
}

void App::Idle() {
  // An import (running, or asking about the books it finds held) works on the collection; a
  // question or the lend popup is about the selected book, which must not move under it; the help
  // gives back the pane it was opened over, which must still show its book.
  const UIState ui = GetUIState(state_);
  if (import_ || ui == IN_DELETE || ui == IN_RETURN || ui == IN_LEND || ui == IN_HELP) return;
  if (!pruned_) {
    // Pruning is housekeeping: a failure leaves it for the next start.
    const auto pruned = store_.PruneLog(kKeepChanges, kKeepDays, kPruneBatch);
    pruned_ = !pruned || *pruned == 0;
  }
  if (!cursor_) {
    // The log could not be read when the books were: from here on, then.
    const auto last = store_.LastLogID();
    if (!last) return;
    startLooking(*last);
  }
  const auto rows = store_.LogAfter(cursor_->Last(), cursor_->Holes(), kLookRows);
  if (!rows) return;
  std::vector<std::int64_t> seen;
  std::vector<std::int64_t> touched;
  for (const changelog::LogRow& r : *rows) {
    seen.push_back(r.id);
    // This instance's own changes are in the collection already.
    if (r.session == store_.Session()) continue;
    if (r.books.empty()) {
      touched.push_back(r.book);
    } else if (const auto ids = changelog::ParseIds(r.books)) {
      touched.insert(touched.end(), ids->begin(), ids->end());
    }
  }
  // The books of a row closed since they waited.
  if (!rowOpen()) {
    touched.insert(touched.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
  }
  std::ranges::sort(touched);
  touched.erase(std::ranges::unique(touched).begin(), touched.end());
  std::vector<media::Book> held;
  for (std::size_t from = 0; from < touched.size(); from += kReadBooks) {
    const auto chunk =
        std::span(touched).subspan(from, std::min(kReadBooks, touched.size() - from));
    auto got = store_.GetBooks(chunk);
    // Read again at the next look: the cursor stays where it was.
    if (!got) return;
    held.insert(held.end(), std::make_move_iterator(got->begin()),
                std::make_move_iterator(got->end()));
  }
  cursor_->Saw(seen, SteadySeconds());
  if (touched.empty()) return;
  patchBooks(touched, held);
  Redraw();
}

void App::patchBooks(std::span<const std::int64_t> ids, const std::vector<media::Book>& held) {
  collection::Collection& c = GetCollection(state_);
  noteSelection();
  // The book of an open row keeps what the pane shows until the row closes.
  const std::int64_t open = rowOpen() && held_ ? held_->id : 0;
  bool paneLost = false;
  auto next = held.begin();
  for (const std::int64_t id : ids) {
    while (next != held.end() && next->ID < id) ++next;
    const bool present = next != held.end() && next->ID == id;
    if (id == open && open != 0) {
      if (std::ranges::find(waiting_, id) == waiting_.end()) waiting_.push_back(id);
      continue;
    }
    if (present) {
      if (!c.Update(*next)) c.Add(*next);
    } else if (c.Remove(id)) {
      paneLost = paneLost || (held_ && held_->id == id);
    }
  }
  // The book the pane held is gone: back to the list, its selection where the book was.
  if (paneLost && GetUIState(state_) == IN_BOOK) ExitBook();
}

void App::Reload() {
  noteSelection();
  if (const auto loaded = LoadBooks(); !loaded) {
    // The collection stays as it was.
    HideStatus(tree_);
    error(loaded.error());
  } else if (*loaded) {
    end_ = **loaded;
  } else if (held_ && held_->id != 0 && !GetCollection(state_).Holds(held_->id)) {
    // The book the pane held is gone.
    ExitBook();
  }
  // Drawn whole, also where the terminal's picture was spoilt.
  screen_.Sync();
}

}  // namespace tomekit::app
