#include "cli/books.h"

#include "collection/collection.h"
#include "media/date.h"

namespace tomekit::cli {

Shown::Shown(std::vector<media::Book> books, std::string_view filter, collection::Order order,
             bool reversed)
    : books_(std::make_unique<collection::Collection>(std::move(books))) {
  books_->SetOrder(order);
  books_->SetReversed(reversed);
  books_->SetFilter(filter, media::Today());
}

Shown::~Shown() = default;

std::size_t Shown::Count() const {
  return books_->ShownCount();
}

media::Book Shown::At(std::size_t i) const {
  return books_->ShownAt(i);
}

stats::Figures Shown::Figures(media::Date today) const {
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
  books_ = std::make_unique<collection::Collection>(std::move(books));
}

}  // namespace tomekit::cli
