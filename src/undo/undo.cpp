#include "undo/undo.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <map>
#include <set>
#include <utility>

#include "imports/import_steps.h"
#include "media/fields.h"
#include "term/text.h"
#include "ui/message.h"

namespace tomekit::undo {

namespace {

using changelog::ChangeKind;
using changelog::LogItem;
using changelog::LogRow;
using changelog::Op;

bool Plain(ChangeKind k) {
  return k != ChangeKind::Undo && k != ChangeKind::Redo;
}

bool FromFile(ChangeKind k) {
  return k == ChangeKind::Import || k == ChangeKind::Update;
}

// The rows of the change that starts at group; an error when it has none (pruned).
Result<std::vector<LogRow>> GroupRows(database::Store& store, std::int64_t group) {
  auto rows = store.LogGroup(group);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return Fail("the change is no longer in the log");
  return rows;
}

// The titles of the books a change's rows name: from the books they hold whole, else as held now.
using Titles = std::map<std::int64_t, std::string>;

std::string TitleOf(const Titles& titles, std::int64_t id) {
  const auto t = titles.find(id);
  return t == titles.end() ? fmt::format("book {}", id) : t->second;
}

void TitlesFromRows(std::span<const LogRow> rows, Titles& titles) {
  for (const LogRow& r : rows) {
    const std::optional<std::string>& whole = r.op == Op::Delete ? r.before : r.after;
    if (r.op == Op::Edit || !whole) continue;
    // A run's row names its first book: the first of its encodings (the others are read where
    // they are needed).
    const std::string_view first =
        r.books.empty() ? std::string_view(*whole) : changelog::SplitBooks(*whole).front();
    if (auto b = changelog::DecodeBook(first)) titles.emplace(r.book, b->Title);
  }
}

Status ReadTitles(database::Store& store, std::span<const LogRow> rows, Titles& titles) {
  TitlesFromRows(rows, titles);
  std::vector<std::int64_t> ids;
  for (const LogRow& r : rows) {
    if (r.books.empty() && !titles.contains(r.book)) ids.push_back(r.book);
  }
  if (ids.empty()) return {};
  std::ranges::sort(ids);
  ids.erase(std::ranges::unique(ids).begin(), ids.end());
  auto held = store.GetBooks(ids);
  if (!held) return std::unexpected(held.error());
  for (const media::Book& b : *held) titles.emplace(b.ID, b.Title);
  // A book gone since: its title from the row that deleted it.
  for (const std::int64_t id : ids) {
    if (titles.contains(id)) continue;
    auto later = store.LaterChange(id, "", 0, 0);
    if (!later) return std::unexpected(later.error());
    if (*later) TitlesFromRows(std::span(&**later, 1), titles);
  }
  // A book gone whose title was one of the edits' values.
  for (const LogRow& r : rows) {
    if (r.op == Op::Edit && r.field == "title" && r.before) titles.emplace(r.book, *r.before);
  }
  return {};
}

std::string_view FieldLabel(std::string_view csv) {
  const media::Field* f = media::FieldByCSV(csv);
  return f != nullptr ? f->label : csv;
}

// The books a file's change added and the held books it updated.
struct FileCounts {
  std::size_t added = 0;
  std::size_t updated = 0;
};

FileCounts CountFile(std::span<const LogRow> rows) {
  FileCounts c;
  std::set<std::int64_t> updated;
  for (const LogRow& r : rows) {
    if (r.op == Op::Add && !r.books.empty()) {
      if (auto ids = changelog::ParseIds(r.books)) c.added += ids->size();
    } else if (r.op == Op::Add) {
      ++c.added;
    } else if (r.op == Op::Edit) {
      updated.insert(r.book);
    }
  }
  c.updated = updated.size();
  return c;
}

std::string Books(std::size_t n) {
  return fmt::format("{} book{}", imports::FormatCount(n), n == 1 ? "" : "s");
}

// "the import of 1,204 books from x.csv", or "the update of 3 books from x.csv".
std::string FilePhrase(const LogRow& x, std::span<const LogRow> rows) {
  const FileCounts c = CountFile(rows);
  if (c.added == 0 && c.updated > 0)
    return fmt::format("the update of {} from {}", Books(c.updated), x.label);
  return fmt::format("the import of {} from {}", Books(c.added), x.label);
}

std::string More(std::size_t rows) {
  return rows > 1 ? fmt::format(", and {} more", imports::FormatCount(rows - 1)) : "";
}

// The words of the bottom edge for x, taken back (back) or made again.
std::string MessagePhrase(const LogRow& x, std::span<const LogRow> rows, const Titles& titles,
                          bool back) {
  if (FromFile(x.kind)) return FilePhrase(x, rows);
  const LogRow& first = rows.front();
  const std::string title = TitleOf(titles, first.book);
  switch (first.op) {
    case Op::Add:
      return "added " + title;
    case Op::Delete:
      return "deleted " + title;
    case Op::Edit:
      break;
  }
  const std::string before = first.before.value_or("");
  const std::string after = first.after.value_or("");
  // A change of the title names the book by its values alone.
  if (first.field == "title") {
    return fmt::format("Title {} → {}{}", back ? after : before, back ? before : after,
                       More(rows.size()));
  }
  return fmt::format("{} of {} {} → {}{}", FieldLabel(first.field), title, back ? after : before,
                     back ? before : after, More(rows.size()));
}

// "at 12-20 14:05" and who made the row, as a refusal names it.
std::string LaterWords(const LogRow& later, Titles& titles) {
  TitlesFromRows(std::span(&later, 1), titles);
  const std::string title = TitleOf(titles, later.book);
  std::string what;
  if (!later.books.empty() && later.op == Op::Add && FromFile(later.kind)) {
    what = "imported " + title;
  } else if (later.op == Op::Edit) {
    what = fmt::format("changed {} of {}", FieldLabel(later.field), title);
  } else if (later.op == Op::Delete) {
    what = "deleted " + title;
  } else {
    what = "added " + title;
  }
  return fmt::format("{} {} at {}", later.who, what, ShortTime(later.at));
}

// A book as the items so far would leave it: nullopt when gone.
using Work = std::map<std::int64_t, std::optional<media::Book>>;

// Why the change cannot be made: the later change that stands in the way, looked up.
struct Plan {
  std::vector<LogItem> items;
  std::vector<std::int64_t> books;
  std::optional<std::string> refusal;
};

Result<std::string> Refusal(database::Store& store, std::int64_t book, std::string_view field,
                            std::int64_t last, Titles& titles, std::string_view verb) {
  auto later = store.LaterChange(book, field, last, last);
  if (!later) return std::unexpected(later.error());
  if (!*later) {
    return fmt::format("not {}: {} was changed elsewhere", verb, TitleOf(titles, book));
  }
  return fmt::format("not {}: {}", verb, LaterWords(**later, titles));
}

// The newest row after last (of another change) that touches one of the books, read in pages.
Result<std::optional<LogRow>> LaterAmong(database::Store& store, const std::set<std::int64_t>& ids,
                                         std::int64_t last) {
  constexpr std::size_t kPage = 5000;
  std::optional<LogRow> found;
  std::int64_t after = last;
  for (;;) {
    auto rows = store.LogAfter(after, {}, kPage);
    if (!rows) return std::unexpected(rows.error());
    for (LogRow& r : *rows) {
      after = std::max(after, r.id);
      if (r.group == last) continue;
      bool touches = ids.contains(r.book);
      if (!touches && !r.books.empty()) {
        if (auto run = changelog::ParseIds(r.books)) {
          touches = std::ranges::any_of(*run, [&](std::int64_t id) { return ids.contains(id); });
        }
      }
      if (touches) found = std::move(r);
    }
    if (rows->size() < kPage) return found;
  }
}

// The inverse of rows, newest first, checked against the books as held now; the refusal names
// the later change that stands in the way of one of them.
Result<Plan> MakePlan(database::Store& store, std::span<const LogRow> rows, std::int64_t last,
                      Titles& titles, std::string_view verb) {
  // The books the rows name, read once.
  std::set<std::int64_t> imported;
  std::vector<std::int64_t> ids;
  std::vector<std::vector<std::int64_t>> runs(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].books.empty()) {
      auto parsed = changelog::ParseIds(rows[i].books);
      if (!parsed) return std::unexpected(parsed.error());
      runs[i] = std::move(*parsed);
      ids.insert(ids.end(), runs[i].begin(), runs[i].end());
      if (rows[i].op == Op::Add) imported.insert(runs[i].begin(), runs[i].end());
    } else {
      ids.push_back(rows[i].book);
    }
  }
  std::ranges::sort(ids);
  ids.erase(std::ranges::unique(ids).begin(), ids.end());
  auto held = store.GetBooks(ids);
  if (!held) return std::unexpected(held.error());
  Work work;
  for (const std::int64_t id : ids) work.emplace(id, std::nullopt);
  for (media::Book& b : *held) {
    titles.insert_or_assign(b.ID, b.Title);
    work[b.ID] = std::move(b);
  }
  TitlesFromRows(rows, titles);

  Plan plan;
  plan.books = ids;
  const auto refuse = [&](std::int64_t book, std::string_view field) -> Result<Plan> {
    auto why = Refusal(store, book, field, last, titles, verb);
    if (!why) return std::unexpected(why.error());
    plan.refusal = std::move(*why);
    return std::move(plan);
  };
  for (std::size_t i = rows.size(); i-- > 0;) {
    const LogRow& r = rows[i];
    if (r.op == Op::Add && !r.books.empty()) {
      for (auto id = runs[i].rbegin(); id != runs[i].rend(); ++id) {
        std::optional<media::Book>& b = work[*id];
        if (!b) return refuse(*id, "");
        plan.items.push_back({.op = Op::Delete, .book = *id, .before = changelog::EncodeBook(*b)});
        b.reset();
      }
      continue;
    }
    if (r.op == Op::Delete && !r.books.empty()) {
      // A run's books go back, newest first as the rest.
      if (!r.before) return Fail("a row of the change cannot be read");
      const std::vector<std::string_view> wholes = changelog::SplitBooks(*r.before);
      if (wholes.size() != runs[i].size()) return Fail("a row of the change cannot be read");
      for (std::size_t k = runs[i].size(); k-- > 0;) {
        const std::int64_t id = runs[i][k];
        std::optional<media::Book>& b = work[id];
        if (b) return refuse(id, "");
        auto back = changelog::DecodeBook(wholes[k]);
        if (!back) return std::unexpected(back.error());
        back->ID = id;
        titles.insert_or_assign(id, back->Title);
        b = std::move(*back);
        plan.items.push_back({.op = Op::Add, .book = id, .after = std::string(wholes[k])});
      }
      continue;
    }
    std::optional<media::Book>& b = work[r.book];
    switch (r.op) {
      case Op::Edit: {
        const media::Field* f = media::FieldByCSV(r.field);
        if (f == nullptr || !r.before || !r.after)
          return Fail("a row of the change cannot be read");
        if (!b || media::EditValue(*b, *f) != *r.after) return refuse(r.book, r.field);
        plan.items.push_back({.op = Op::Edit,
                              .book = r.book,
                              .field = r.field,
                              .before = r.after,
                              .after = r.before});
        if (Status s = media::SetEditValue(*b, *f, *r.before); !s)
          return std::unexpected(s.error());
        break;
      }
      case Op::Add: {
        if (!b) return refuse(r.book, "");
        const std::string now = changelog::EncodeBook(*b);
        // Held otherwise than it was added: only a later change of it stands in the way (the
        // store may keep a value a little otherwise than it was given).
        if (r.after && now != *r.after) {
          auto later = store.LaterChange(r.book, "", last, last);
          if (!later) return std::unexpected(later.error());
          if (*later) return refuse(r.book, "");
        }
        plan.items.push_back({.op = Op::Delete, .book = r.book, .before = now});
        b.reset();
        break;
      }
      case Op::Delete: {
        if (b || !r.before) return refuse(r.book, "");
        auto back = changelog::DecodeBook(*r.before);
        if (!back) return std::unexpected(back.error());
        back->ID = r.book;
        b = std::move(*back);
        plan.items.push_back({.op = Op::Add, .book = r.book, .after = r.before});
        break;
      }
    }
  }
  if (!imported.empty()) {
    auto later = LaterAmong(store, imported, last);
    if (!later) return std::unexpected(later.error());
    if (*later) {
      plan.refusal = fmt::format("not {}: {}", verb, LaterWords(**later, titles));
      return plan;
    }
  }
  return plan;
}

// Plans and applies the inverse of rows as a change of kind reverting x; a conflict met by the
// store (a change made between the plan and the transaction) is told as a refusal.
Result<Outcome> Apply(database::Store& store, ChangeKind kind, const LogRow& x,
                      std::span<const LogRow> rows, std::int64_t last,
                      std::span<const LogRow> xrows) {
  const bool back = kind == ChangeKind::Undo;
  const std::string_view verb = back ? "undone" : "redone";
  Titles titles;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto plan = MakePlan(store, rows, last, titles, verb);
    if (!plan) return std::unexpected(plan.error());
    if (plan->refusal) return Outcome{.message = std::move(*plan->refusal)};
    // The words are made before the change: the titles are those of the books as they were.
    if (Status s = ReadTitles(store, xrows, titles); !s) return std::unexpected(s.error());
    std::string words = MessagePhrase(x, xrows, titles, back);
    if (Status s = store.ApplyChange(kind, x.group, plan->items); !s) {
      if (!store.Conflicted()) return std::unexpected(s.error());
      continue;
    }
    return Outcome{.made = true,
                   .message = fmt::format("{}: {}", verb, words),
                   .books = std::move(plan->books)};
  }
  return Outcome{.message =
                     fmt::format("not {}: the books were changed elsewhere meanwhile", verb)};
}

}  // namespace

std::string ShortTime(std::string_view at) {
  return at.size() >= 16 ? std::string(at.substr(5, 11)) : std::string(at);
}

void Stack::Apply(const LogRow& head) {
  assert(head.id > seen_);
  seen_ = head.id;
  if (Plain(head.kind)) {
    done_.push_back({head, head.group});
    undone_.clear();
  } else if (head.kind == ChangeKind::Undo) {
    if (!done_.empty() && done_.back().change.group == head.reverts) {
      undone_.push_back({std::move(done_.back().change), head.group});
      done_.pop_back();
    }
  } else if (!undone_.empty() && undone_.back().change.group == head.reverts) {
    done_.push_back({std::move(undone_.back().change), head.group});
    undone_.pop_back();
  }
}

Status Stack::Refresh(database::Store& store) {
  if (!who_) {
    auto who = store.Who();
    if (!who) return std::unexpected(who.error());
    who_ = std::move(*who);
  }
  // Newest first, down to the first rows applied before.
  std::vector<LogRow> heads;
  std::int64_t before = 0;
  std::int64_t newest = seen_;
  for (;;) {
    auto page = store.LogHeads(before, kPage, *who_);
    if (!page) return std::unexpected(page.error());
    bool reached = false;
    for (LogRow& r : *page) {
      if (r.id <= seen_) {
        reached = true;
        break;
      }
      before = r.id;
      newest = std::max(newest, r.id);
      if (owner_ && r.session != owner_->session && r.id > owner_->since) continue;
      heads.push_back(std::move(r));
    }
    if (reached || page->size() < kPage) break;
  }
  for (auto r = heads.rbegin(); r != heads.rend(); ++r) Apply(*r);
  // The others' rows passed over are not read again.
  seen_ = newest;
  CheckInvariants();
  return {};
}

void Stack::CheckInvariants() const {
#ifndef NDEBUG
  std::int64_t previous = 0;
  for (const Entry& e : done_) {
    assert(e.last >= e.change.group && e.last <= seen_);
    assert(e.change.group > previous);
    previous = e.change.group;
  }
  for (const Entry& e : undone_) assert(e.last >= e.change.group && e.last <= seen_);
#endif
}

Result<Outcome> UndoChange(database::Store& store, const LogRow& x, std::int64_t last) {
  auto rows = GroupRows(store, x.group);
  if (!rows) return std::unexpected(rows.error());
  return Apply(store, ChangeKind::Undo, x, *rows, last, *rows);
}

Result<Outcome> RedoChange(database::Store& store, const LogRow& x, std::int64_t undoGroup) {
  auto undoRows = GroupRows(store, undoGroup);
  if (!undoRows) return std::unexpected(undoRows.error());
  auto rows = GroupRows(store, x.group);
  if (!rows) return std::unexpected(rows.error());
  return Apply(store, ChangeKind::Redo, x, *undoRows, undoGroup, *rows);
}

Result<Outcome> Undo(database::Store& store, Stack& stack) {
  if (Status s = stack.Refresh(store); !s) return std::unexpected(s.error());
  const Entry* top = stack.ToUndo();
  if (top == nullptr) return Outcome{.message = "nothing to undo"};
  auto out = UndoChange(store, top->change, top->last);
  if (out && out->made) {
    if (Status s = stack.Refresh(store); !s) return std::unexpected(s.error());
  }
  return out;
}

Result<Outcome> Redo(database::Store& store, Stack& stack) {
  if (Status s = stack.Refresh(store); !s) return std::unexpected(s.error());
  const Entry* top = stack.ToRedo();
  if (top == nullptr) return Outcome{.message = "nothing to redo"};
  auto out = RedoChange(store, top->change, top->last);
  if (out && out->made) {
    if (Status s = stack.Refresh(store); !s) return std::unexpected(s.error());
  }
  return out;
}

bool AsksFirst(const LogRow& x) {
  return FromFile(x.kind);
}

Result<std::string> UndoQuestion(database::Store& store, const LogRow& x) {
  auto rows = GroupRows(store, x.group);
  if (!rows) return std::unexpected(rows.error());
  return fmt::format("Undo {}?", FilePhrase(x, *rows));
}

Result<std::string> HistoryLine(database::Store& store, const LogRow& x, std::int64_t width) {
  // An undo or a redo names the change it took back or made again.
  LogRow named = x;
  std::string verb;
  if (!Plain(x.kind)) {
    verb = x.kind == ChangeKind::Undo ? "undid " : "redid ";
    auto reverted = store.LogGroup(x.reverts);
    if (!reverted) return std::unexpected(reverted.error());
    // The change taken back may have been pruned from the log before its undo.
    if (reverted->empty()) {
      return ui::CutRight(
          fmt::format("{} {}: {}a change no longer in the log", ShortTime(x.at), x.who, verb),
          width);
    }
    named = reverted->front();
  }
  auto rows = GroupRows(store, named.group);
  if (!rows) return std::unexpected(rows.error());
  const std::string prefix = fmt::format("{} {}: {}", ShortTime(x.at), x.who, verb);
  std::string line;
  if (FromFile(named.kind)) {
    if (!verb.empty()) return ui::CutRight(prefix + FilePhrase(named, *rows), width);
    const FileCounts c = CountFile(*rows);
    if (c.added == 0 && c.updated > 0) {
      line = fmt::format("updated {} from {}", Books(c.updated), named.label);
    } else {
      line = fmt::format("imported {} from {}", Books(c.added), named.label);
      if (c.updated > 0) line += fmt::format(", updated {}", imports::FormatCount(c.updated));
    }
    return ui::CutRight(prefix + line, width);
  }
  Titles titles;
  if (Status s = ReadTitles(store, *rows, titles); !s) return std::unexpected(s.error());
  const LogRow& first = rows->front();
  const std::string title = TitleOf(titles, first.book);
  if (first.op == Op::Add) return ui::CutRight(prefix + "added " + title, width);
  if (first.op == Op::Delete) return ui::CutRight(prefix + "deleted " + title, width);
  // The values give way first, each to an even share of what is left.
  const std::string head = fmt::format("{}{}: {} ", prefix, title, FieldLabel(first.field));
  const std::string more = More(rows->size());
  std::string before = first.before.value_or("");
  std::string after = first.after.value_or("");
  for (std::string* v : {&before, &after}) {
    std::ranges::replace(*v, '\n', ' ');
  }
  const std::int64_t fixed =
      term::DisplayWidth(head) + term::DisplayWidth(" → ") + term::DisplayWidth(more);
  const std::int64_t room = std::max<std::int64_t>(width - fixed, 4);
  const std::int64_t wb = term::DisplayWidth(before);
  const std::int64_t wa = term::DisplayWidth(after);
  if (wb + wa > room) {
    // The shorter value keeps what it needs of its half; the longer one takes the rest.
    const std::int64_t half = room / 2;
    if (wb <= half) {
      after = ui::CutRight(after, room - wb);
    } else if (wa <= half) {
      before = ui::CutRight(before, room - wa);
    } else {
      before = ui::CutRight(before, half);
      after = ui::CutRight(after, room - half);
    }
  }
  return ui::CutRight(fmt::format("{}{} → {}{}", head, before, after, more), width);
}

}  // namespace tomekit::undo
