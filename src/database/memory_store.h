#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/store.h"

namespace tomekit::database {

// A store in memory, for the tests of the screen and the flows: it numbers books as the server
// does, refuses a change of a book it does not hold, and fails the next calls on request.
class MemoryStore : public Store {
 public:
  explicit MemoryStore(std::vector<media::Book> books = {}) : books_(std::move(books)) {
    for (const media::Book& b : books_) nextID_ = std::max(nextID_, b.ID + 1);
  }

  Result<std::vector<media::Book>> GetAllBooks() override {
    if (auto e = failure()) return std::unexpected(*e);
    return books_;
  }
  // The server's estimate of the books, as set (none unless set).
  Result<std::optional<std::int64_t>> EstimateBooks() override { return estimate_; }
  void SetEstimate(std::optional<std::int64_t> estimate) { estimate_ = estimate; }
  Result<std::int64_t> CountBooks() override {
    if (auto e = failure()) return std::unexpected(*e);
    return static_cast<std::int64_t>(books_.size());
  }
  Result<std::size_t> GetBooksAfter(std::int64_t after, std::size_t limit,
                                    std::vector<media::Book>& out) override {
    if (auto e = failure()) return std::unexpected(*e);
    std::vector<const media::Book*> next;
    for (const media::Book& b : books_) {
      if (b.ID > after) next.push_back(&b);
    }
    std::ranges::sort(next, {}, &media::Book::ID);
    if (next.size() > limit) next.resize(limit);
    for (const media::Book* b : next) out.push_back(*b);
    ++slices_;
    return next.size();
  }
  // The slices GetBooksAfter has read.
  [[nodiscard]] std::size_t Slices() const { return slices_; }
  Result<std::int64_t> AddBook(const media::Book& b) override { return AddBookWithUID(b, ""); }
  Result<std::int64_t> AddBookWithUID(const media::Book& b, std::string_view uid) override {
    if (auto e = failure()) return std::unexpected(*e);
    if (!uid.empty()) {
      const auto held = uids_.find(std::string(uid));
      if (held != uids_.end()) return lost(held->second);
    }
    media::Book stored = b;
    stored.ID = nextID_++;
    books_.push_back(stored);
    if (!uid.empty()) uids_.emplace(uid, stored.ID);
    return lost(stored.ID);
  }
  Status UpdateBook(const media::Book& before, const media::Book& after) override {
    assert(before.ID == after.ID);
    if (auto e = failure()) return std::unexpected(*e);
    const auto it = std::ranges::find(books_, after.ID, &media::Book::ID);
    if (it == books_.end()) return Fail("no book " + std::to_string(after.ID));
    // As the server's store does: the other fields keep what is held.
    for (const media::Field& f : media::kFields) {
      if (!FieldChanged(before, after, f)) continue;
      media::CopyValue(*it, after, f);
    }
    return lostChange();
  }
  Status DeleteBook(std::int64_t id) override {
    if (auto e = failure()) return std::unexpected(*e);
    const auto it = std::ranges::find(books_, id, &media::Book::ID);
    if (it == books_.end()) return Fail("no book " + std::to_string(id));
    books_.erase(it);
    return lostChange();
  }
  Result<std::optional<media::Book>> GetBook(std::int64_t id) override {
    if (readsFailing_ > 0) {
      --readsFailing_;
      return Fail("the server did not answer within 10 s");
    }
    const auto it = std::ranges::find(books_, id, &media::Book::ID);
    if (it == books_.end()) return std::optional<media::Book>();
    return std::optional<media::Book>(*it);
  }
  Result<std::optional<media::Book>> FindBookByUID(std::string_view uid) override {
    const auto held = uids_.find(std::string(uid));
    if (held == uids_.end()) return std::optional<media::Book>();
    return GetBook(held->second);
  }
  [[nodiscard]] bool AnswerLost() const override { return answerLost_; }

  // The next change is made, but its answer is lost: it fails as a time-out does, and so do the
  // given number of reads after it.
  void LoseNextAnswer(int readsFailing = 0) {
    loseNext_ = true;
    readsFailing_ = readsFailing;
  }

  Status AddBooks(std::span<const media::Book> books, BatchResult& result,
                  const BatchProgress& progress) override {
    result = BatchResult{};
    result.ids.assign(books.size(), 0);
    for (std::size_t i = 0; i < books.size(); ++i) {
      if (progress && i % 100 == 0 && !progress(i)) {
        result.cancelled = true;
        return {};
      }
      if (refuse_ && refuse_(books[i])) {
        result.refused.emplace_back(i, Error("refused: " + books[i].Title));
        continue;
      }
      auto id = AddBook(books[i]);
      if (!id) return std::unexpected(id.error());
      result.ids[i] = *id;
      ++result.stored;
    }
    return {};
  }

  // Books for which refuse returns true are refused by AddBooks.
  void RefuseWhen(std::function<bool(const media::Book&)> refuse) { refuse_ = std::move(refuse); }

  // The next calls fail with message, the given number of times.
  void FailNext(std::string message, int times = 1) {
    failMessage_ = std::move(message);
    failures_ = times;
  }
  [[nodiscard]] const std::vector<media::Book>& Books() const { return books_; }

 private:
  // A change made: its result, or the error of a lost answer when one was asked for.
  Result<std::int64_t> lost(std::int64_t id) {
    answerLost_ = std::exchange(loseNext_, false);
    if (answerLost_) return Fail("the server did not answer within 10 s");
    return id;
  }

  Status lostChange() {
    if (auto r = lost(0); !r) return std::unexpected(r.error());
    return {};
  }

  std::optional<Error> failure() {
    answerLost_ = false;
    if (failures_ <= 0) return std::nullopt;
    --failures_;
    return Error(failMessage_);
  }

  std::vector<media::Book> books_;
  std::int64_t nextID_ = 1;
  std::function<bool(const media::Book&)> refuse_;
  std::string failMessage_;
  int failures_ = 0;
  std::map<std::string, std::int64_t, std::less<>> uids_;
  bool loseNext_ = false;
  int readsFailing_ = 0;
  bool answerLost_ = false;
  std::size_t slices_ = 0;
  std::optional<std::int64_t> estimate_;
};

}  // namespace tomekit::database
