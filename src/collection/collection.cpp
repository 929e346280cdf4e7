#include "collection/collection.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tomekit::collection {

Collection::Collection(std::vector<media::Book> books) {
  const bool ordered =
      std::ranges::is_sorted(books, std::ranges::less{}, &media::Book::ID) &&
      std::ranges::adjacent_find(books, std::ranges::equal_to{}, &media::Book::ID) == books.end();
  if (!ordered) {
    rebuild(std::move(books));
    return;
  }
  base_ = std::move(books);
  ids_.reserve(base_.size());
  for (const media::Book& b : base_) ids_.push_back(b.ID);
  empty_.assign(base_.size(), false);
  live_ = base_.size();
  rebuildView();
}

const media::Book& Collection::at(Slot s) const {
  if (s < base_.size()) return base_[s];
  const std::size_t i = s - base_.size();
  return chunks_[i >> kChunkBits][i & (kChunk - 1)];
}

media::Book& Collection::at(Slot s) {
  if (s < base_.size()) return base_[s];
  const std::size_t i = s - base_.size();
  return chunks_[i >> kChunkBits][i & (kChunk - 1)];
}

std::optional<Collection::Slot> Collection::slotOf(std::int64_t id) const {
  const auto it = std::ranges::lower_bound(ids_, id);
  if (it == ids_.end() || *it != id) return std::nullopt;
  const auto s = static_cast<Slot>(it - ids_.begin());
  if (empty_[s]) return std::nullopt;
  return s;
}

const media::Book* Collection::Find(std::int64_t id) const {
  const auto s = slotOf(id);
  return s ? &at(*s) : nullptr;
}

std::vector<const media::Book*> Collection::All() const {
  std::vector<const media::Book*> books;
  books.reserve(live_);
  for (Slot s = 0; s < ids_.size(); ++s) {
    if (!empty_[s]) books.push_back(&at(s));
  }
  return books;
}

bool Collection::shown(Slot) const {
  return true;
}

bool Collection::before(Slot a, Slot b) const {
  return a < b;
}

std::size_t Collection::viewPlace(Slot s) const {
  const auto it =
      std::partition_point(view_.begin(), view_.end(), [&](Slot v) { return before(v, s); });
  return static_cast<std::size_t>(it - view_.begin());
}

std::optional<std::size_t> Collection::PositionOf(std::int64_t id) const {
  const auto s = slotOf(id);
  if (!s || !shown(*s)) return std::nullopt;
  const std::size_t place = viewPlace(*s);
  if (place < view_.size() && view_[place] == *s) return place;
  return std::nullopt;
}

Collection::Slot Collection::append(media::Book book) {
  const std::size_t slots = ids_.size();
  if (slots >= std::numeric_limits<Slot>::max()) throw std::length_error("collection is full");
  const std::size_t i = slots - base_.size();
  if ((i >> kChunkBits) == chunks_.size())
    chunks_.push_back(std::make_unique<media::Book[]>(kChunk));
  const auto s = static_cast<Slot>(slots);
  ids_.push_back(book.ID);
  empty_.push_back(false);
  chunks_[i >> kChunkBits][i & (kChunk - 1)] = std::move(book);
  ++live_;
  return s;
}

void Collection::Add(media::Book book) {
  ++version_;
  if (Find(book.ID) != nullptr) {
    Update(book);
    return;
  }
  if (!ids_.empty() && book.ID <= ids_.back()) {
    // Only a book numbered out of the store's order (written by hand, say) lands here.
    rebuild({std::move(book)});
    return;
  }
  const Slot s = append(std::move(book));
  if (shown(s)) view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(viewPlace(s)), s);
}

void Collection::AddAll(std::vector<media::Book> books) {
  ++version_;
  std::ranges::sort(books, std::ranges::less{}, &media::Book::ID);
  const bool inOrder = books.empty() || ids_.empty() || books.front().ID > ids_.back();
  const bool unique =
      std::ranges::adjacent_find(books, std::ranges::equal_to{}, &media::Book::ID) == books.end();
  if (!inOrder || !unique) {
    rebuild(std::move(books));
    return;
  }
  for (media::Book& b : books) append(std::move(b));
  rebuildView();
}

bool Collection::Update(const media::Book& book) {
  const auto s = slotOf(book.ID);
  if (!s) return false;
  ++version_;
  if (shown(*s)) {
    const std::size_t place = viewPlace(*s);
    if (place < view_.size() && view_[place] == *s)
      view_.erase(view_.begin() + static_cast<std::ptrdiff_t>(place));
  }
  at(*s) = book;
  if (shown(*s)) view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(viewPlace(*s)), *s);
  return true;
}

bool Collection::Remove(std::int64_t id) {
  const auto s = slotOf(id);
  if (!s) return false;
  ++version_;
  if (shown(*s)) {
    const std::size_t place = viewPlace(*s);
    if (place < view_.size() && view_[place] == *s)
      view_.erase(view_.begin() + static_cast<std::ptrdiff_t>(place));
  }
  at(*s) = media::Book();  // the texts go now; ids_ keeps the slots in order
  empty_[*s] = true;
  --live_;
  // Empty slots cost a book's size each; once they are the most, start afresh.
  if (ids_.size() > 1024 && live_ < ids_.size() / 2) rebuild({});
  return true;
}

void Collection::rebuild(std::vector<media::Book> extra) {
  std::vector<media::Book> books;
  books.reserve(live_ + extra.size());
  for (Slot s = 0; s < ids_.size(); ++s) {
    if (!empty_[s]) books.push_back(std::move(at(s)));
  }
  for (media::Book& b : extra) books.push_back(std::move(b));
  // The last of several books with one ID wins, as a later change does.
  std::ranges::stable_sort(books, std::ranges::less{}, &media::Book::ID);
  std::vector<media::Book> unique;
  unique.reserve(books.size());
  for (media::Book& b : books) {
    if (!unique.empty() && unique.back().ID == b.ID) {
      unique.back() = std::move(b);
    } else {
      unique.push_back(std::move(b));
    }
  }
  chunks_.clear();
  base_ = std::move(unique);
  ids_.clear();
  ids_.reserve(base_.size());
  for (const media::Book& b : base_) ids_.push_back(b.ID);
  empty_.assign(base_.size(), false);
  live_ = base_.size();
  rebuildView();
}

void Collection::rebuildView() {
  view_.clear();
  view_.reserve(live_);
  for (Slot s = 0; s < ids_.size(); ++s) {
    if (!empty_[s] && shown(s)) view_.push_back(s);
  }
  std::ranges::stable_sort(view_, [this](Slot a, Slot b) { return before(a, b); });
}

}  // namespace tomekit::collection
