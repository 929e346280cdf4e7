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
  takeBase(std::move(books));
  rebuildView();
}

void Collection::takeBase(std::vector<media::Book> books) {
  chunks_.clear();
  base_ = std::move(books);
  ids_.clear();
  ids_.reserve(base_.size());
  marks_.clear();
  marks_.reserve(base_.size());
  for (const media::Book& b : base_) {
    ids_.push_back(b.ID);
    marks_.push_back(Marks(b));
  }
  empty_.assign(base_.size(), false);
  live_ = base_.size();
  // What was prepared or kept named the slots before.
  follow_ = {};
  followWord_.clear();
  followNext_ = 0;
  forgetKept();
}

std::size_t Collection::orderedCount() const {
  return order_ == Order::Added ? ids_.size() : ordered_.size();
}

Collection::Slot Collection::orderedAt(std::size_t i) const {
  if (order_ != Order::Added) return ordered_[i];
  return empty_[i] ? kNoSlot : static_cast<Slot>(i);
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

bool Collection::shown(Slot s) const {
  if (matcher_.Empty()) return true;
  if ((marks_[s] & matcher_.Needed()) != matcher_.Needed()) return false;
  return matcher_.MarksDecide() || matcher_.Matches(at(s));
}

std::string Collection::keyOf(Slot s) const {
  std::string key;
  AppendSortKey(at(s), order_, key);
  return key;
}

std::size_t Collection::placeIn(const std::vector<Slot>& v, Slot s) const {
  if (order_ == Order::Added)
    return static_cast<std::size_t>(std::ranges::lower_bound(v, s) - v.begin());
  // The key of s once; a key per step of the search for the books it is compared with.
  const std::string key = keyOf(s);
  std::string other;
  const auto it = std::partition_point(v.begin(), v.end(), [&](Slot x) {
    other.clear();
    AppendSortKey(at(x), order_, other);
    const int c = other.compare(key);
    return c < 0 || (c == 0 && x < s);
  });
  return static_cast<std::size_t>(it - v.begin());
}

void Collection::insertInto(std::vector<Slot>& v, Slot s) const {
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(placeIn(v, s)), s);
}

void Collection::eraseFrom(std::vector<Slot>& v, Slot s) const {
  const std::size_t place = placeIn(v, s);
  if (place < v.size() && v[place] == s) v.erase(v.begin() + static_cast<std::ptrdiff_t>(place));
}

std::size_t Collection::viewPlace(Slot s) const {
  return placeIn(view_, s);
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
  marks_.push_back(Marks(book));
  chunks_[i >> kChunkBits][i & (kChunk - 1)] = std::move(book);
  ++live_;
  forgetKept();
  followNext_ = 0;
  return s;
}

void Collection::forget(Slot s) {
  if (s < follow_.size()) follow_[s] = 0;
  followNext_ = 0;
}

void Collection::forgetKept() {
  kept_.clear();
  keptSlots_ = 0;
  shorter_.reset();
  shorterWeighed_ = false;
}

std::size_t Collection::keptBound() const {
  return std::max<std::size_t>(ids_.size() / 2, 4096);
}

void Collection::makeRoom(std::size_t more) {
  while (!kept_.empty() && keptSlots_ + more > keptBound()) {
    keptSlots_ -= kept_.front().view.size();
    kept_.erase(kept_.begin());
  }
}

void Collection::Add(media::Book book) {
  settle();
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
  if (order_ != Order::Added) insertInto(ordered_, s);
  if (shown(s)) insertInto(view_, s);
}

void Collection::AddBatch(std::vector<media::Book> books, bool last) {
  std::ranges::sort(books, std::ranges::less{}, &media::Book::ID);
  const bool inOrder = books.empty() || ids_.empty() || books.front().ID > ids_.back();
  const bool unique =
      std::ranges::adjacent_find(books, std::ranges::equal_to{}, &media::Book::ID) == books.end();
  if (!inOrder || !unique) {
    AddAll(std::move(books));
    return;
  }
  ++version_;
  // Newer than every book held: in the added order each goes at the view's end, if shown.
  for (media::Book& b : books) {
    const Slot s = append(std::move(b));
    if (order_ == Order::Added && shown(s)) view_.push_back(s);
  }
  if (order_ != Order::Added && !books.empty()) unsorted_ = true;
  if (last) settle();
}

void Collection::settle() {
  if (!unsorted_) return;
  unsorted_ = false;
  ++version_;
  sortAll();
  rebuildView();
}

void Collection::AddAll(std::vector<media::Book> books) {
  settle();
  ++version_;
  std::ranges::sort(books, std::ranges::less{}, &media::Book::ID);
  const bool inOrder = books.empty() || ids_.empty() || books.front().ID > ids_.back();
  const bool unique =
      std::ranges::adjacent_find(books, std::ranges::equal_to{}, &media::Book::ID) == books.end();
  if (!inOrder || !unique) {
    rebuild(std::move(books));
    return;
  }
  // A few books go in by a binary search each; many cost less sorted again with the rest.
  constexpr std::size_t kFewBooks = 64;
  for (media::Book& b : books) {
    const Slot s = append(std::move(b));
    if (order_ != Order::Added && books.size() <= kFewBooks) insertInto(ordered_, s);
  }
  if (order_ != Order::Added && books.size() > kFewBooks) sortAll();
  rebuildView();
}

bool Collection::Update(const media::Book& book) {
  settle();
  const auto s = slotOf(book.ID);
  if (!s) return false;
  ++version_;
  // Out of the view and the order by the old book's place, back in by the new one's.
  if (shown(*s)) eraseFrom(view_, *s);
  if (order_ != Order::Added) eraseFrom(ordered_, *s);
  at(*s) = book;
  marks_[*s] = Marks(book);
  forget(*s);
  forgetKept();
  if (order_ != Order::Added) insertInto(ordered_, *s);
  if (shown(*s)) insertInto(view_, *s);
  return true;
}

bool Collection::Remove(std::int64_t id) {
  settle();
  const auto s = slotOf(id);
  if (!s) return false;
  ++version_;
  if (shown(*s)) eraseFrom(view_, *s);
  if (order_ != Order::Added) eraseFrom(ordered_, *s);
  at(*s) = media::Book();  // the texts go now; ids_ keeps the slots in order
  empty_[*s] = true;
  marks_[*s] = 0;
  forget(*s);
  forgetKept();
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
  takeBase(std::move(unique));
  // The slots were numbered afresh.
  if (order_ != Order::Added) sortAll();
  rebuildView();
}

template <class SlotAt>
void Collection::keepShown(const Matcher& m, std::size_t n, SlotAt slotAt, std::vector<Slot>& out,
                           bool inPlace, std::string_view typedOn) const {
  const std::uint64_t needed = m.Needed();
  // What was prepared for the last word: a book it decides is not read. A byte other than a letter
  // shares its bit, so a book that has it is read all the same.
  const std::uint32_t followBit =
      typedOn.empty() ? 0 : Matcher::FollowBit(static_cast<unsigned char>(typedOn[0]));
  const bool followDecides =
      typedOn.size() == 1 && Matcher::FollowExact(static_cast<unsigned char>(typedOn[0]));
  // 1: shown, 0: not, -1: its book must be read.
  const auto decided = [&](Slot s) -> int {
    if (s == kNoSlot || (marks_[s] & needed) != needed) return 0;
    if (followBit != 0) {
      if (const std::uint32_t f = followOf(s); (f & Matcher::kFollowValid) != 0) {
        if ((f & followBit) == 0) return 0;
        if (followDecides) return 1;
      }
    }
    return -1;
  };
  const auto marked = [&](Slot s) { return s != kNoSlot && (marks_[s] & needed) == needed; };
  // Slots decided without a book read go straight to out, in place when out is what slotAt reads:
  // a slot is written no later than it was read.
  std::size_t kept = 0;
  if (!inPlace) out.clear();
  const auto keep = [&](Slot s) {
    if (inPlace) {
      out[kept] = s;
    } else {
      out.push_back(s);
    }
    ++kept;
  };
  if (m.MarksDecide()) {
    // The marks alone: no book is read, and one thread goes as fast as memory does.
    for (std::size_t i = 0; i < n; ++i) {
      if (const Slot s = slotAt(i); marked(s)) keep(s);
    }
    if (inPlace) out.resize(kept);
    return;
  }
  // So do the followers of the last word, as far as they were prepared; the loop below takes
  // over at the first slot that was not.
  std::size_t from = 0;
  if (followDecides) {
    for (; from < n; ++from) {
      const Slot s = slotAt(from);
      if (s == kNoSlot) continue;
      const std::uint32_t f = followOf(s);
      if ((f & Matcher::kFollowValid) == 0) break;
      if ((f & followBit) != 0) keep(s);
    }
    if (from == n) {
      if (inPlace) out.resize(kept);
      return;
    }
  }
  const std::size_t rest = n - from;
  const std::size_t parts = split_.PartsFor(rest);
  std::vector<std::vector<Slot>> found(parts);
  RunParts(parts, [&](std::size_t p) {
    const std::size_t begin = from + PartStart(rest, p, parts);
    const std::size_t end = from + PartStart(rest, p + 1, parts);
    // The book of a slot whose marks pass is asked for some slots ahead of its turn, so that the
    // cache lines of several books are on their way at once: a book is looked at in less time
    // than memory takes to bring it, and a narrow view's books lie far apart.
    constexpr std::size_t kAhead = 16;
    std::vector<Slot>& mine = found[p];
    for (std::size_t i = begin; i < end; ++i) {
      // Written out here, not in a function: a call of one that only prefetches counts as
      // doing nothing, and the compiler drops it.
      if (i + 2 * kAhead < end) {
        if (const Slot later = slotAt(i + 2 * kAhead); later != kNoSlot) {
          __builtin_prefetch(&marks_[later]);
          if (followBit != 0 && later < follow_.size()) __builtin_prefetch(&follow_[later]);
        }
      }
      if (i + kAhead < end) {
        if (const Slot ahead = slotAt(i + kAhead); decided(ahead) < 0) {
          // The fields searched lie in three cache lines of a book, these among them.
          const media::Book& b = at(ahead);
          __builtin_prefetch(&b.Title);
          __builtin_prefetch(&b.Genre);
          __builtin_prefetch(&b.Year);
        }
      }
      const Slot s = slotAt(i);
      const int d = decided(s);
      if (d > 0 || (d < 0 && m.Matches(at(s)))) mine.push_back(s);
    }
  });
  // Every part has finished reading: out may be written now, even when it was read.
  if (kept == 0 && parts == 1) {
    out.swap(found[0]);
    return;
  }
  out.resize(kept);
  for (const std::vector<Slot>& f : found) out.insert(out.end(), f.begin(), f.end());
}

void Collection::rebuildView() {
  if (matcher_.Empty()) {
    view_.clear();
    view_.reserve(live_);
    if (order_ == Order::Added) {
      for (Slot s = 0; s < ids_.size(); ++s) {
        if (!empty_[s]) view_.push_back(s);
      }
    } else {
      view_ = ordered_;
    }
  } else {
    keepShown(
        matcher_, orderedCount(), [&](std::size_t i) { return orderedAt(i); }, view_, false);
  }
  view_.shrink_to_fit();
}

namespace {

// What next types on at the end of old's last word, the other words the same; empty otherwise.
std::string_view typedOn(const Matcher& old, const Matcher& next) {
  const std::vector<std::string>& a = old.Words();
  const std::vector<std::string>& b = next.Words();
  if (a.empty() || a.size() != b.size() || !std::equal(a.begin(), a.end() - 1, b.begin()))
    return {};
  const std::string_view last = b.back();
  if (last.size() <= a.back().size() || !last.starts_with(a.back())) return {};
  return last.substr(a.back().size());
}

}  // namespace

void Collection::SetFilter(std::string_view text) {
  settle();
  filter_ = std::string(text);
  // The shorter filter of this text is another, even with the same words.
  shorter_.reset();
  shorterWeighed_ = false;
  Matcher next(text);
  if (next.Words() == matcher_.Words()) return;
  ++version_;
  followNext_ = 0;
  if (!matcher_.Empty() && next.Narrows(matcher_)) {
    // Every book shown has the words it had; only the others are looked for.
    const Matcher rest = next.Beyond(matcher_);
    const std::string_view typed =
        followWord_ == matcher_.LastWord() ? typedOn(matcher_, next) : std::string_view();
    if (!rest.Empty()) {
      // The view stays for a delete back to this filter, unless the marks alone make it again
      // or it is too big to keep; the oldest views go first.
      if (!matcher_.MarksDecide() && view_.size() <= keptBound() &&
          std::ranges::find(kept_, matcher_.Words(), &Kept::words) == kept_.end()) {
        makeRoom(view_.size());
        keptSlots_ += view_.size();
        kept_.push_back({matcher_.Words(), view_});
      }
      keepShown(
          rest, view_.size(), [&](std::size_t i) { return view_[i]; }, view_, true, typed);
      view_.shrink_to_fit();
    }
    matcher_ = std::move(next);
    return;
  }
  matcher_ = std::move(next);
  const auto same = std::ranges::find(kept_, matcher_.Words(), &Kept::words);
  if (same == kept_.end()) {
    rebuildView();
    return;
  }
  // Back to a filter typed before: its view as it was, and the narrower ones after it go.
  for (auto it = same; it != kept_.end(); ++it) keptSlots_ -= it->view.size();
  view_ = std::move(same->view);
  kept_.erase(same, kept_.end());
}

bool Collection::Prepare() {
  settle();
  return prepareFollowers() || prepareShorter();
}

bool Collection::prepareShorter() {
  if (!shorter_) {
    if (shorterWeighed_ || filter_.empty()) return false;
    shorterWeighed_ = true;
    // The last character: its first byte and the continuation bytes after it.
    std::size_t end = filter_.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(filter_[end]) & 0xC0) == 0x80) --end;
    Matcher m(std::string_view(filter_).substr(0, end));
    // Nothing to make where the marks make it at once, or it is the same or kept.
    if (m.Empty() || m.MarksDecide() || m.Words() == matcher_.Words() ||
        std::ranges::find(kept_, m.Words(), &Kept::words) != kept_.end())
      return false;
    shorter_ = Shorter{std::move(m), {}, 0};
  }
  Shorter& sh = *shorter_;
  const std::size_t total = orderedCount();
  const std::size_t begin = sh.next;
  const std::size_t n = std::min(total - begin, split_.Slice());
  std::vector<Slot> found;
  keepShown(
      sh.matcher, n, [&](std::size_t i) { return orderedAt(begin + i); }, found, false);
  sh.view.insert(sh.view.end(), found.begin(), found.end());
  sh.next = begin + n;
  if (sh.view.size() > keptBound()) {
    shorter_.reset();  // too big to keep
    return false;
  }
  makeRoom(sh.view.size());
  if (sh.next < total) return true;
  sh.view.shrink_to_fit();
  keptSlots_ += sh.view.size();
  kept_.push_back({sh.matcher.Words(), std::move(sh.view)});
  shorter_.reset();
  return false;
}

bool Collection::prepareFollowers() {
  const std::string_view word = matcher_.LastWord();
  // A blank at the end starts a new word, which the marks decide.
  if (word.empty() || view_.empty() || filter_.back() == ' ' || filter_.back() == '\t')
    return false;
  if (followWord_ != word) {
    follow_.assign(ids_.size(), 0);
    followWord_ = std::string(word);
    followNext_ = 0;
  } else if (follow_.size() < ids_.size()) {
    follow_.resize(ids_.size(), 0);
  }
  if (followNext_ > view_.size()) followNext_ = 0;
  const std::size_t begin = followNext_;
  const std::size_t n = std::min(view_.size() - begin, split_.Slice());
  const std::size_t parts = split_.PartsFor(n);
  RunParts(parts, [&](std::size_t p) {
    // Each part writes the slots of its own places of the view: no two write the same.
    for (std::size_t i = begin + PartStart(n, p, parts); i < begin + PartStart(n, p + 1, parts);
         ++i) {
      const Slot s = view_[i];
      if ((follow_[s] & Matcher::kFollowValid) == 0) follow_[s] = matcher_.Followers(at(s));
    }
  });
  followNext_ = begin + n;
  return followNext_ < view_.size();
}

void Collection::SetOrder(Order o) {
  settle();
  if (o == order_) return;
  ++version_;
  forgetKept();
  followNext_ = 0;
  // The author order sorts by title last: a title order just made saves making its keys again.
  std::vector<std::uint32_t> titlePlaces;
  if (o == Order::Author && order_ == Order::Title) {
    titlePlaces.resize(ids_.size());
    for (std::size_t i = 0; i < ordered_.size(); ++i)
      titlePlaces[ordered_[i]] = static_cast<std::uint32_t>(i);
  }
  order_ = o;
  // The books shown stay the same, so the filter need not look at any book again.
  std::vector<bool> inView;
  if (!matcher_.Empty()) {
    inView.assign(ids_.size(), false);
    for (const Slot s : view_) inView[s] = true;
  }
  if (order_ == Order::Added) {
    ordered_ = {};
  } else {
    sortAll(titlePlaces);
  }
  if (matcher_.Empty()) {
    rebuildView();
    return;
  }
  const auto keep = [&](Slot s) {
    if (inView[s]) view_.push_back(s);
  };
  view_.clear();
  for (std::size_t i = 0; i < orderedCount(); ++i) {
    if (const Slot s = orderedAt(i); s != kNoSlot) keep(s);
  }
}

void Collection::sortAll(std::span<const std::uint32_t> titlePlaces) {
  std::vector<Slot> live;
  live.reserve(live_);
  for (Slot s = 0; s < ids_.size(); ++s) {
    if (!empty_[s]) live.push_back(s);
  }
  // The keys of each part of the books on a thread of its own, then put one after another.
  const std::size_t n = live.size();
  const std::size_t parts = split_.PartsFor(n);
  std::vector<std::string> partKeys(parts);
  std::vector<std::vector<std::size_t>> partEnds(parts);
  RunParts(parts, [&](std::size_t p) {
    const std::size_t begin = PartStart(n, p, parts);
    const std::size_t end = PartStart(n, p + 1, parts);
    std::string& keys = partKeys[p];
    std::vector<std::size_t>& ends = partEnds[p];
    ends.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      if (titlePlaces.empty()) {
        AppendSortKey(at(live[i]), order_, keys);
      } else {
        AppendAuthorKey(at(live[i]), titlePlaces[live[i]], keys);
      }
      ends.push_back(keys.size());
    }
  });
  std::string keys;
  std::vector<std::size_t> offsets;
  if (parts == 1) {
    keys = std::move(partKeys[0]);
  } else {
    std::size_t total = 0;
    for (const std::string& k : partKeys) total += k.size();
    keys.reserve(total);
  }
  offsets.reserve(n + 1);
  offsets.push_back(0);
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t base = parts == 1 ? 0 : keys.size();
    if (parts != 1) {
      keys += partKeys[p];
      partKeys[p] = std::string();
    }
    for (const std::size_t e : partEnds[p]) offsets.push_back(base + e);
  }
  const std::vector<std::uint32_t> order = SortByKeys(keys, offsets, split_);
  ordered_.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) ordered_[i] = live[order[i]];
}

}  // namespace tomekit::collection
