#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "collection/duplicates.h"
#include "collection/order.h"
#include "media/book.h"
#include "stats/stats.h"

namespace tomekit::cli {

// The commands' uses of the collection, all here, so that a change of its inside meets them in
// one file.

// The books a filter shows, in an order, as the full-screen list shows them. With no filter, in
// the stored order, and no figures asked for, they are the books as read (the collection is not
// made: it would show them so).
class Shown {
 public:
  enum class Use : std::uint8_t { Rows, Figures };
  Shown(std::vector<media::Book> books, std::string_view filter, collection::Order order,
        bool reversed = false, Use use = Use::Rows);
  ~Shown();
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;

  [[nodiscard]] std::size_t Count() const;
  [[nodiscard]] media::Book At(std::size_t i) const;
  // Calls f with the book shown at i, without a copy where the books are kept as read.
  void With(std::size_t i, const std::function<void(const media::Book&)>& f) const;
  // The statistics of the books shown, as of the day given (made with Use::Figures).
  [[nodiscard]] stats::Figures Figures(media::Date today) const;

 private:
  std::unique_ptr<collection::Collection> books_;  // null when the books are kept as read
  std::vector<media::Book> read_;
  bool reversed_ = false;
};

// The books held, for an import's duplicate check, with the books it stores added.
class Held {
 public:
  explicit Held(std::vector<media::Book> books);
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  [[nodiscard]] std::size_t Size() const;
  // An index of the books held, valid until the next Add or Replace.
  [[nodiscard]] std::unique_ptr<collection::HeldIndex> Index() const;
  // Books just stored, with their IDs.
  void Add(std::vector<media::Book> books);
  // The book held with this ID, and a held book changed.
  [[nodiscard]] std::optional<media::Book> Find(std::int64_t id) const;
  void Update(const media::Book& book);
  // Every book held, read from the store again.
  void Replace(std::vector<media::Book> books);

 private:
  std::unique_ptr<collection::Collection> books_;
};

}  // namespace tomekit::cli
