/*
 * Gives the commands two views of a set of books. Shown answers from one of two places, chosen
 * once in its constructor: the plain vector as read, or a Collection that sorts and filters; a
 * null books_ means the vector. Held always has a Collection, which an import looks up, adds to
 * and changes as it stores.
 */
#include "cli/books.h"

#include <algorithm>
#include <cassert>

#include "collection/collection.h"
#include "media/date.h"

namespace tomekit::cli {

Shown::Shown(std::vector<media::Book> books, std::string_view filter, collection::Order order,
             bool reversed, Use use)
    : reversed_(reversed) {
  if (filter.empty() && order == collection::Order::Stored && use == Use::Rows) {
    // The store gives them in the order of their IDs, which is the stored order.
    assert(std::ranges::is_sorted(books, {}, &media::Book::ID));
    read_ = std::move(books);
    return;
  }
  books_ = std::make_unique<collection::Collection>(std::move(books));
  books_->SetOrder(order);
  books_->SetReversed(reversed);
  books_->SetFilter(filter, media::Today());
}

// Defined where Collection is complete, as unique_ptr needs to delete it.
Shown::~Shown() = default;

std::size_t Shown::Count() const {
  return books_ ? books_->ShownCount() : read_.size();
}

media::Book Shown::At(std::size_t i) const {
  if (books_) return books_->ShownAt(i);
  // Reversed, the vector is read from its end: of 5 books, i = 0 gives index 4. i must be below
  // Count().
  return read_[reversed_ ? read_.size() - 1 - i : i];
}

void Shown::With(std::size_t i, const std::function<void(const media::Book&)>& f) const {
  if (books_) {
    f(books_->ShownAt(i));
    return;
  }
  f(read_[reversed_ ? read_.size() - 1 - i : i]);
}

stats::Figures Shown::Figures(media::Date today) const {
  assert(books_ && "made with Use::Figures");
  return stats::Compute(*books_, today);
}

Held::Held(std::vector<media::Book> books)
    : books_(std::make_unique<collection::Collection>(std::move(books))) {}

Held::~Held() = default;

std::size_t Held::Size() const {
  return books_->Size();
}

std::unique_ptr<collection::HeldIndex> Held::Index() const {
  return std::make_unique<collection::HeldIndex>(*books_);
}

void Held::Add(std::vector<media::Book> books) {
  books_->AddAll(std::move(books));
}

std::optional<media::Book> Held::Find(std::int64_t id) const {
  return books_->Find(id);
}

void Held::Update(const media::Book& book) {
  books_->Update(book);
}

void Held::Replace(std::vector<media::Book> books) {
  // The new collection is built before the old one is freed, so both exist for a moment.
  books_ = std::make_unique<collection::Collection>(std::move(books));
}

}  // namespace tomekit::cli
