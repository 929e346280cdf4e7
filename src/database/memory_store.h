/*
 * Keeps books and their change log in vectors, in place of a server. Most calls start with
 * failure(), which clears the flags of the call before and hands out an error asked for by
 * FailNext before anything is changed. Changes then edit books_, write their rows through log(),
 * and the single ones end in lost(), which can turn a change already made into a time-out error.
 * Rows written while a group is open share its id, so calls that may write several rows open a
 * group of their own when the caller has none.
 */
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
#include "media/date.h"

namespace tomekit::database {

// A store in memory, for the tests of the screen and the flows: it numbers books as the server
// does, refuses a change of a book it does not hold, and fails the next calls on request.
class MemoryStore : public Store {
 public:
  explicit MemoryStore(std::vector<media::Book> books = {})
      : books_(std::move(books)), session_(NewBookUID()) {
    // New books are numbered above the highest ID given: IDs 3 and 7 make the next one 8.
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
    // Pointers spare copies and stay valid because books_ is not changed here.
    std::vector<const media::Book*> next;
    for (const media::Book& b : books_) {
      if (b.ID > after) next.push_back(&b);
    }
    // books_ need not be in ID order, so sorting comes before the cut: from IDs 5, 2 and 9, after
    // 2 with limit 1 gives 5.
    std::ranges::sort(next, {}, &media::Book::ID);
    if (next.size() > limit) next.resize(limit);
    // Appends to out without clearing it; the number returned counts only the books added now.
    for (const media::Book* b : next) out.push_back(*b);
    ++slices_;
    return next.size();
  }
  // The slices GetBooksAfter has read.
  [[nodiscard]] std::size_t Slices() const { return slices_; }
  Result<std::int64_t> AddBook(const media::Book& b) override { return AddBookWithUID(b, ""); }
  Result<std::int64_t> AddBookWithUID(const media::Book& b, std::string_view uid) override {
    if (auto e = failure()) return std::unexpected(*e);
    // A uid already known returns the ID it got the first time, with no second book or row, so an
    // add whose answer was lost can be repeated. An empty uid skips this.
    if (!uid.empty()) {
      const auto held = uids_.find(std::string(uid));
      if (held != uids_.end()) return lost(held->second);
    }
    const std::int64_t id = addBook(b, uid);
    // Encodes the stored copy instead of b, because only the copy has the new ID.
    log(changelog::ChangeKind::Add,
        {.op = changelog::Op::Add, .book = id, .after = changelog::EncodeBook(*find(id))});
    return lost(id);
  }
  Status UpdateBook(const media::Book& before, const media::Book& after) override {
    assert(before.ID == after.ID);
    if (auto e = failure()) return std::unexpected(*e);
    media::Book* held = find(after.ID);
    if (held == nullptr) return Fail("no book " + std::to_string(after.ID));
    // As the server's store does: only the changed fields, each only when it still holds what
    // before says; the other fields keep what is held.
    for (const media::Field& f : media::kFields) {
      // This loop checks each field before the next loop writes any, so a conflict leaves the book
      // untouched. If before says "A", after says "B" and the held value is "C", the call fails; a
      // field the caller did not change is not compared with the held one.
      if (FieldChanged(before, after, f) && !media::SameValue(*held, before, f)) {
        conflicted_ = true;
        return Fail(std::string(f.label) + " was changed elsewhere");
      }
    }
    const bool opened = openOwn(changelog::ChangeKind::Edit);
    for (const media::Field& f : media::kFields) {
      if (!FieldChanged(before, after, f)) continue;
      // Read before CopyValue overwrites it, since the row needs the old value.
      std::string old = media::EditValue(*held, f);
      media::CopyValue(*held, after, f);
      log(changelog::ChangeKind::Edit, {.op = changelog::Op::Edit,
                                        .book = after.ID,
                                        .field = std::string(f.csv),
                                        .before = std::move(old),
                                        .after = media::EditValue(*held, f)});
    }
    // Closes only a group opened by this call; one opened by the caller stays open for more
    // changes.
    if (opened) CloseGroup();
    return lostChange();
  }
  Status DeleteBook(std::int64_t id) override {
    if (auto e = failure()) return std::unexpected(*e);
    const auto it = std::ranges::find(books_, id, &media::Book::ID);
    if (it == books_.end()) return Fail("no book " + std::to_string(id));
    // Logged before the erase, which invalidates the iterator whose book the row holds.
    log(changelog::ChangeKind::Delete,
        {.op = changelog::Op::Delete, .book = id, .before = changelog::EncodeBook(*it)});
    books_.erase(it);
    return lostChange();
  }
  Status DeleteShownBook(const media::Book& shown) override {
    if (auto e = failure()) return std::unexpected(*e);
    const media::Book* held = find(shown.ID);
    if (held == nullptr) return Fail("no book " + std::to_string(shown.ID));
    if (!(*held == shown)) {
      conflicted_ = true;
      return Fail("\"" + held->Title + "\" was changed elsewhere");
    }
    // DeleteBook calls failure() again, but that cannot fail here: the first call passed only
    // because no failures were left.
    return DeleteBook(shown.ID);
  }
  Result<std::optional<media::Book>> GetBook(std::int64_t id) override {
    // Uses its own counter instead of failure(), so reading a book back leaves AnswerLost and
    // Conflicted as the change set them. After LoseNextAnswer(2) two reads fail and the third
    // answers.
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
    // A known uid goes through GetBook and so uses up one of the failing reads; an unknown one
    // returns empty before that.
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
    // One slot for each book, so ids[i] belongs to books[i]; 0 marks a book that was not stored.
    result.ids.assign(books.size(), 0);
    Status s;
    for (std::size_t i = 0; i < books.size(); ++i) {
      // Asked before books 0, 100, 200 and so on. When progress returns false the batch stops, and
      // what was stored until then stays.
      if (progress && i % 100 == 0 && !progress(i)) {
        result.cancelled = true;
        break;
      }
      // A refused book does not end the batch, and it uses up no requested failure because it is
      // tested first.
      if (refuse_ && refuse_(books[i])) {
        result.refused.emplace_back(i, Error("refused: " + books[i].Title));
        continue;
      }
      // Leaves the loop and not the method, so that the logging below still runs for books already
      // stored.
      if (auto e = failure()) {
        s = std::unexpected(*e);
        break;
      }
      result.ids[i] = addBook(books[i], "");
      ++result.stored;
    }
    // What was stored is logged, as the server's batches are.
    std::vector<std::int64_t> ids;
    // The IDs come out ascending because addBook hands out growing numbers; touches() needs that
    // order for its binary search.
    for (const std::int64_t id : result.ids) {
      if (id != 0) ids.push_back(id);
    }
    if (!ids.empty()) {
      // An import's row lists its books instead of holding one.
      log(changelog::ChangeKind::Import, {.op = changelog::Op::Add, .book = ids.front()});
      // log() does not fill in books, so the list is set on the row it has just appended.
      log_.back().books = changelog::FormatIds(ids);
    }
    return s;
  }
  Status UpdateBooks(std::span<const std::pair<media::Book, media::Book>> changes,
                     BatchResult& result, const BatchProgress& progress) override {
    // Opened before the base class runs, so that an UpdateBook called from there joins this group
    // instead of opening one for each book. The status is kept in s so that the group is closed
    // after a failure too.
    const bool opened = openOwn(changelog::ChangeKind::Update);
    Status s = Store::UpdateBooks(changes, result, progress);
    if (opened) CloseGroup();
    return s;
  }

  // --- the log ---
  void OpenGroup(changelog::ChangeKind kind, std::string label) override {
    // Replaces a group that is still open. The id stays 0 until log() writes the first row.
    group_ = Group{kind, std::move(label), 0};
  }
  void CloseGroup() override { group_.reset(); }
  [[nodiscard]] const std::string& Session() const override { return session_; }
  Result<std::string> Who() override { return who_; }
  Result<std::int64_t> LastLogID() override {
    if (auto e = failure()) return std::unexpected(*e);
    // 0 lies below the first row's id, 1, so LogAfter(0) starts from the beginning.
    return log_.empty() ? 0 : log_.back().id;
  }
  Result<std::vector<changelog::LogRow>> LogAfter(std::int64_t after,
                                                  std::span<const std::int64_t> also,
                                                  std::size_t limit) override {
    if (auto e = failure()) return std::unexpected(*e);
    ++looks_;
    std::vector<changelog::LogRow> rows;
    for (const changelog::LogRow& r : log_) {
      if (rows.size() == limit) break;
      // The rows named in also count towards limit like the newer ones, and all come in log order,
      // oldest first.
      if (r.id > after || std::ranges::find(also, r.id) != also.end()) {
        rows.push_back(r);
        // The copy is stripped of its old and new values, not the row in the log; LogGroup returns
        // rows with them.
        rows.back().before.reset();
        rows.back().after.reset();
      }
    }
    return rows;
  }
  Result<std::vector<changelog::LogRow>> LogGroup(std::int64_t group) override {
    if (auto e = failure()) return std::unexpected(*e);
    std::vector<changelog::LogRow> rows;
    for (const changelog::LogRow& r : log_) {
      if (r.group == group) rows.push_back(r);
    }
    return rows;
  }
  Result<std::vector<changelog::LogRow>> LogHeads(std::int64_t before, std::size_t limit,
                                                  std::string_view who) override {
    if (auto e = failure()) return std::unexpected(*e);
    std::vector<changelog::LogRow> rows;
    // Newest first. before is exclusive, so passing the last id received continues with older
    // rows; 0 starts at the newest. An empty who matches all users.
    for (auto r = log_.rbegin(); r != log_.rend() && rows.size() < limit; ++r) {
      if (r->Head() && (before == 0 || r->id < before) && (who.empty() || r->who == who)) {
        rows.push_back(*r);
      }
    }
    return rows;
  }
  Result<std::optional<changelog::LogRow>> LaterChange(std::int64_t book, std::string_view field,
                                                       std::int64_t after,
                                                       std::int64_t exceptGroup) override {
    if (auto e = failure()) return std::unexpected(*e);
    // Stops at the first row not above after, which relies on ids growing along the log.
    for (auto r = log_.rbegin(); r != log_.rend() && r->id > after; ++r) {
      if (r->group == exceptGroup || !touches(*r, book)) continue;
      // With a field given, an Edit of another field is passed over, but a row that is not an Edit
      // counts for whichever field is asked about.
      if (field.empty() || r->op != changelog::Op::Edit || r->field == field) {
        return std::optional<changelog::LogRow>(*r);
      }
    }
    return std::optional<changelog::LogRow>();
  }
  Result<std::vector<media::Book>> GetBooks(std::span<const std::int64_t> ids) override {
    if (auto e = failure()) return std::unexpected(*e);
    std::vector<media::Book> out;
    for (const media::Book& b : books_) {
      // IDs that are not held are left out without an error, so the result can be shorter than
      // ids. It is in ID order, not in the order asked.
      if (std::ranges::find(ids, b.ID) != ids.end()) out.push_back(b);
    }
    std::ranges::sort(out, {}, &media::Book::ID);
    return out;
  }
  Status ApplyChange(changelog::ChangeKind kind, std::int64_t reverts,
                     std::span<const changelog::LogItem> items) override {
    if (auto e = failure()) return std::unexpected(*e);
    // All or nothing: the items are made on a copy, which replaces the books when each held.
    std::vector<media::Book> books = books_;
    for (const changelog::LogItem& item : items) {
      // Looked up afresh for each item, because push_back and erase below invalidate iterators.
      auto it = std::ranges::find(books, item.book, &media::Book::ID);
      const bool held = it != books.end();
      bool ok = false;
      if (item.op == changelog::Op::Edit) {
        const media::Field* f = media::FieldByCSV(item.field);
        // The order matters: held guards *it, the pointer and the optionals are tested before use,
        // and SetEditValue, which writes, comes last, once the current value has matched before.
        ok = held && f != nullptr && item.before && item.after &&
             media::EditValue(*it, *f) == *item.before &&
             media::SetEditValue(*it, *f, *item.after).has_value();
      } else if (item.op == changelog::Op::Add) {
        auto b = item.after ? changelog::DecodeBook(*item.after) : Fail("no book");
        // The book comes back under the item's own ID, so that ID must be free. nextID_ is moved
        // past it: adding book 12 makes the next ID at least 13.
        ok = !held && b.has_value();
        if (ok) {
          b->ID = item.book;
          books.push_back(std::move(*b));
          nextID_ = std::max(nextID_, item.book + 1);
        }
      } else {
        // The whole book must still encode to what the item holds; a change in one encoded field
        // is enough to refuse the delete.
        ok = held && item.before && changelog::EncodeBook(*it) == *item.before;
        if (ok) books.erase(it);
      }
      if (!ok) {
        conflicted_ = true;
        return Fail("book " + std::to_string(item.book) + " was changed elsewhere");
      }
    }
    books_ = std::move(books);
    const bool opened = openOwn(kind);
    // Set before the rows are written, since log() copies it from the group into each row. A group
    // the caller opened gets it too.
    if (group_) group_->reverts = reverts;
    // As the server's store writes them: a run of adds or deletes in rows of many books.
    for (changelog::LogRow& r : changelog::LogRows(items)) {
      log(kind, changelog::LogItem{.op = r.op,
                                   .book = r.book,
                                   .field = std::move(r.field),
                                   .before = std::move(r.before),
                                   .after = std::move(r.after)});
      log_.back().books = std::move(r.books);
    }
    if (opened) CloseGroup();
    return lostChange();
  }
  Result<std::size_t> PruneLog(std::size_t keep, int days, std::size_t batch) override {
    if (auto e = failure()) return std::unexpected(*e);
    // The group below which the newest keep changes start.
    std::size_t heads = 0;
    std::int64_t kept = 0;
    for (auto r = log_.rbegin(); r != log_.rend(); ++r) {
      // Counts heads from the newest. With keep 2 and heads 10, 7 and 4, kept becomes 7, so only
      // groups below 7 can go. With fewer heads than keep, kept stays 0 and nothing is pruned.
      if (r->Head() && ++heads == keep) {
        kept = r->id;
        break;
      }
    }
    // The first ten characters of "2026-12-20 14:03:05" are the date.
    const std::optional<media::Date> today = media::ParseDate(now_.substr(0, 10));
    std::size_t pruned = 0;
    std::erase_if(log_, [&](const changelog::LogRow& r) {
      // batch limits rows, not groups, so one call may remove only part of a group.
      if (pruned == batch || r.group >= kept || !today) return false;
      const auto day = media::ParseDate(r.at.substr(0, 10));
      // A row goes only when more than days have passed: with days 30, a difference of 30 stays
      // and 31 goes. A row whose date does not parse is kept.
      if (!day || media::DaysBetween(*day, *today) <= days) return false;
      ++pruned;
      return true;
    });
    return pruned;
  }

  // The log's rows, oldest first; the user they are written as; the time they are written at.
  [[nodiscard]] const std::vector<changelog::LogRow>& Log() const { return log_; }
  void SetWho(std::string who) { who_ = std::move(who); }
  // The instance the next rows are written as: two apps over one store, each its own.
  void WriteAs(std::string instance) { session_ = std::move(instance); }
  // The books, to change as another program does: no row in the log.
  [[nodiscard]] std::vector<media::Book>& BooksBehindTheLog() { return books_; }
  void SetNow(std::string at) { now_ = std::move(at); }
  // The LogAfter calls made.
  [[nodiscard]] std::size_t Looks() const { return looks_; }
  [[nodiscard]] bool Conflicted() const override { return conflicted_; }

  // Books for which refuse returns true are refused by AddBooks.
  void RefuseWhen(std::function<bool(const media::Book&)> refuse) { refuse_ = std::move(refuse); }

  // The next calls fail with message, the given number of times.
  void FailNext(std::string message, int times = 1) {
    // Counts for reads and changes alike, wherever failure() is called; EstimateBooks, GetBook,
    // FindBookByUID and Who do not call it.
    failMessage_ = std::move(message);
    failures_ = times;
  }
  [[nodiscard]] const std::vector<media::Book>& Books() const { return books_; }

 private:
  // A change made: its result, or the error of a lost answer when one was asked for.
  Result<std::int64_t> lost(std::int64_t id) {
    // exchange uses up the request, so one change loses its answer and the next one answers again.
    answerLost_ = std::exchange(loseNext_, false);
    if (answerLost_) return Fail("the server did not answer within 10 s");
    return id;
  }

  Status lostChange() {
    if (auto r = lost(0); !r) return std::unexpected(r.error());
    return {};
  }

  // The change now open; log() copies its kind, label and reverts into each row.
  struct Group {
    changelog::ChangeKind kind;
    std::string label;
    std::int64_t id = 0;  // its first row's, once written
    std::int64_t reverts = 0;
  };

  // The pointer goes into books_, so it must not be kept across an add or a delete.
  media::Book* find(std::int64_t id) {
    const auto it = std::ranges::find(books_, id, &media::Book::ID);
    return it == books_.end() ? nullptr : &*it;
  }

  std::int64_t addBook(const media::Book& b, std::string_view uid) {
    media::Book stored = b;
    // Whatever ID the caller's book carries is replaced.
    stored.ID = nextID_++;
    books_.push_back(stored);
    if (!uid.empty()) uids_.emplace(uid, stored.ID);
    return stored.ID;
  }

  // Opens a group of kind when none is open, so that the rows of one call are one change; says
  // whether it did.
  bool openOwn(changelog::ChangeKind kind) {
    // With a group already open, kind is ignored and the rows take that group's kind. A caller
    // must close the group only when this returns true.
    if (group_) return false;
    OpenGroup(kind, "");
    return true;
  }

  static bool touches(const changelog::LogRow& r, std::int64_t book) {
    // A row names either one book or, in books, a list; with a list, book alone does not tell
    // which books the row covers. A list that does not parse matches nothing.
    if (r.books.empty()) return r.book == book;
    const auto ids = changelog::ParseIds(r.books);
    return ids && std::ranges::binary_search(*ids, book);
  }

  // One row, of the open group or of a change of its own of kind.
  void log(changelog::ChangeKind kind, changelog::LogItem item) {
    changelog::LogRow r{.id = nextLogID_++,
                        .at = now_,
                        .who = who_,
                        .session = session_,
                        .kind = group_ ? group_->kind : kind,
                        .label = group_ ? group_->label : std::string(),
                        .reverts = group_ ? group_->reverts : 0,
                        .op = item.op,
                        .book = item.book,
                        .field = std::move(item.field),
                        .before = std::move(item.before),
                        .after = std::move(item.after)};
    // The first row lends its id to the group: rows 5, 6 and 7 of one group all have group 5. A
    // row outside a group has its own id as group.
    if (group_ && group_->id == 0) group_->id = r.id;
    r.group = group_ ? group_->id : r.id;
    log_.push_back(std::move(r));
  }

  std::optional<Error> failure() {
    // Cleared before the failure test, so both flags speak of the latest call that came through
    // here, and a failure from FailNext leaves them false.
    answerLost_ = false;
    conflicted_ = false;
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
  std::string session_;
  std::string who_ = "tester@localhost";
  // A fixed time that moves only through SetNow, so rows and pruning do not depend on the clock.
  std::string now_ = "2026-12-20 14:03:05";
  std::optional<Group> group_;
  std::vector<changelog::LogRow> log_;
  std::int64_t nextLogID_ = 1;
  std::size_t looks_ = 0;
  bool conflicted_ = false;
};

}  // namespace tomekit::database
