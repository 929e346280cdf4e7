#include "collection/collection.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tomekit::collection {

namespace {

// A record (see Collection) is lengths and bytes: a length in 7-bit groups, the lowest first,
// the top bit set on all but the last.
void putLength(std::size_t n, std::string& out) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7FU) | 0x80U));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

std::size_t lengthSize(std::size_t n) {
  std::size_t size = 1;
  for (; n >= 0x80; n >>= 7) ++size;
  return size;
}

// Reads a record from its start, a length or a field at a time.
struct RecordReader {
  const char* p;

  std::size_t Length() {
    std::size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
      const auto c = static_cast<unsigned char>(*p++);
      n |= static_cast<std::size_t>(c & 0x7FU) << shift;
      if ((c & 0x80U) == 0) return n;
    }
  }
  std::string_view Bytes() {
    const std::size_t n = Length();
    const std::string_view s(p, n);
    p += n;
    return s;
  }
  // Past the search and the other text, at the first field.
  void SkipSearchText() {
    (void)Bytes();
    (void)Bytes();
  }
  void SkipField(const media::Field& f) {
    switch (f.kind) {
      case media::FieldKind::Text:
        (void)Bytes();
        return;
      case media::FieldKind::Authors:
        for (std::size_t n = Length(); n > 0; --n) (void)Bytes();
        return;
      case media::FieldKind::Flag:
        ++p;
        return;
      default:  // kept as its edit text
        (void)Bytes();
        return;
    }
  }
  // At the field of index i of the table.
  void SkipTo(std::size_t i) {
    SkipSearchText();
    for (std::size_t k = 0; k < i; ++k) SkipField(media::kFields[k]);
  }
};

std::size_t indexOf(const media::Field& f) {
  return static_cast<std::size_t>(&f - media::kFields.data());
}

std::size_t indexOf(std::string media::Book::*text) {
  for (std::size_t i = 0; i < media::kFieldCount; ++i) {
    if (media::kFields[i].text == text) return i;
  }
  throw std::logic_error("no field of the table holds this text");
}

// The places in the table of the fields the collection reads on its own, and which pieces of a
// search text (see AppendSearchText) the fields of the sort keys are.
struct Places {
  std::size_t title = indexOf(&media::Book::Title);
  std::size_t authors = 0;
  std::size_t volume = indexOf(&media::Book::Volume);
  std::size_t readings = 0;
  std::size_t titlePiece = 0, authorsPiece = 0, sortAuthor = 0, series = 0, year = 0;
  std::size_t pieces = 0;  // the tags' piece included

  Places() {
    for (std::size_t i = 0; i < media::kFieldCount; ++i) {
      const media::Field& f = media::kFields[i];
      if (f.kind == media::FieldKind::Readings) readings = i;
      if (f.kind == media::FieldKind::Authors) authors = i;
      if (!f.searched) continue;
      const std::size_t p = pieces++;
      if (f.kind == media::FieldKind::Authors) authorsPiece = p;
      if (f.text == &media::Book::Title) titlePiece = p;
      if (f.text == &media::Book::SortAuthor) sortAuthor = p;
      if (f.text == &media::Book::Series) series = p;
      if (f.text == &media::Book::Year) year = p;
    }
    ++pieces;
  }
};

const Places& places() {
  static const Places p;
  return p;
}

std::string encode(const media::Book& b) {
  thread_local std::string search;
  search.clear();
  AppendSearchText(b, search);
  thread_local std::string other;
  other.clear();
  AppendOtherText(b, other);
  std::size_t size =
      lengthSize(search.size()) + search.size() + lengthSize(other.size()) + other.size();
  // The fields kept as their edit text, made once for both passes.
  thread_local std::array<std::string, media::kFieldCount> edited;
  for (std::size_t i = 0; i < media::kFieldCount; ++i) {
    const media::Field& f = media::kFields[i];
    switch (f.kind) {
      case media::FieldKind::Text:
        size += lengthSize((b.*f.text).size()) + (b.*f.text).size();
        break;
      case media::FieldKind::Authors:
        size += lengthSize(b.Authors.size());
        for (const std::string& a : b.Authors) size += lengthSize(a.size()) + a.size();
        break;
      case media::FieldKind::Flag:
        ++size;
        break;
      default: {
        edited[i] = media::EditValue(b, f);
        size += lengthSize(edited[i].size()) + edited[i].size();
        break;
      }
    }
  }
  std::string record;
  record.reserve(size);
  putLength(search.size(), record);
  record += search;
  putLength(other.size(), record);
  record += other;
  for (std::size_t i = 0; i < media::kFieldCount; ++i) {
    const media::Field& f = media::kFields[i];
    switch (f.kind) {
      case media::FieldKind::Text:
        putLength((b.*f.text).size(), record);
        record += b.*f.text;
        break;
      case media::FieldKind::Authors:
        putLength(b.Authors.size(), record);
        for (const std::string& a : b.Authors) {
          putLength(a.size(), record);
          record += a;
        }
        break;
      case media::FieldKind::Flag:
        record.push_back(b.*f.flag ? '\x01' : '\x00');
        break;
      default:
        putLength(edited[i].size(), record);
        record += edited[i];
        break;
    }
  }
  assert(record.size() == size);
  return record;
}

}  // namespace

std::string_view BookView::Text(const media::Field& f) const {
  assert(f.kind == media::FieldKind::Text);
  RecordReader r{record_.data()};
  r.SkipTo(indexOf(f));
  return r.Bytes();
}

std::string_view BookView::Stored(const media::Field& f) const {
  assert(f.kind != media::FieldKind::Authors && f.kind != media::FieldKind::Flag);
  RecordReader r{record_.data()};
  r.SkipTo(indexOf(f));
  return r.Bytes();
}

std::array<std::string_view, media::kFieldCount> BookView::StoredAll() const {
  std::array<std::string_view, media::kFieldCount> out;
  RecordReader r{record_.data()};
  r.SkipSearchText();
  for (std::size_t i = 0; i < media::kFieldCount; ++i) {
    const char* from = r.p;
    const media::Field& f = media::kFields[i];
    if (f.kind == media::FieldKind::Authors || f.kind == media::FieldKind::Flag) {
      r.SkipField(f);
      out[i] = std::string_view(from, static_cast<std::size_t>(r.p - from));
    } else {
      out[i] = r.Bytes();
    }
  }
  return out;
}

bool BookView::Flag(const media::Field& f) const {
  assert(f.kind == media::FieldKind::Flag);
  RecordReader r{record_.data()};
  r.SkipTo(indexOf(f));
  return *r.p != '\x00';
}

std::string_view BookView::Text(std::string media::Book::*text) const {
  return Text(media::kFields[indexOf(text)]);
}

std::string_view BookView::Title() const {
  return Text(media::kFields[places().title]);
}

std::size_t BookView::AuthorCount() const {
  RecordReader r{record_.data()};
  r.SkipTo(places().authors);
  return r.Length();
}

std::string_view BookView::Author(std::size_t i) const {
  RecordReader r{record_.data()};
  r.SkipTo(places().authors);
  const std::size_t n = r.Length();
  assert(i < n);
  for (std::size_t k = 0; k < i && k < n; ++k) (void)r.Bytes();
  return r.Bytes();
}

std::string_view BookView::SearchText() const {
  RecordReader r{record_.data()};
  return r.Bytes();
}

media::Book BookView::Book() const {
  media::Book b;
  b.ID = id_;
  RecordReader r{record_.data()};
  r.SkipSearchText();
  for (const media::Field& f : media::kFields) {
    switch (f.kind) {
      case media::FieldKind::Text:
        b.*f.text = r.Bytes();
        break;
      case media::FieldKind::Authors: {
        const std::size_t n = r.Length();
        b.Authors.reserve(n);
        for (std::size_t k = 0; k < n; ++k) b.Authors.emplace_back(r.Bytes());
        break;
      }
      case media::FieldKind::Flag:
        b.*f.flag = *r.p++ != '\x00';
        break;
      default: {
        // The edit text of a value that was held reads back as it was.
        [[maybe_unused]] const Status read = media::SetEditValue(b, f, r.Bytes());
        assert(read);
        break;
      }
    }
  }
  return b;
}

Collection::Collection(std::vector<media::Book> books) {
  rebuild(std::move(books));
}

std::string_view Collection::searchOf(Slot s) const {
  RecordReader r{records_[s].data()};
  return r.Bytes();
}

std::uint64_t Collection::maskOf(Slot s) const {
  return LetterMask(searchOf(s));
}

Haystack Collection::haystackOf(const Matcher& m, Slot s) const {
  Haystack h;
  h.numbers = numbers_[s];
  if (m.ReadsText()) {
    RecordReader r{records_[s].data()};
    h.search = r.Bytes();
    h.other = r.Bytes();
  }
  if (m.ReadsReadings() && h.numbers.finished > 2) {
    RecordReader r{records_[s].data()};
    r.SkipTo(places().readings);
    h.readings = r.Bytes();
  }
  return h;
}

std::optional<Collection::Slot> Collection::slotOf(std::int64_t id) const {
  const auto it = std::ranges::lower_bound(ids_, id);
  if (it == ids_.end() || *it != id) return std::nullopt;
  const auto s = static_cast<Slot>(it - ids_.begin());
  if (records_[s].empty()) return std::nullopt;
  return s;
}

std::optional<media::Book> Collection::Find(std::int64_t id) const {
  const auto s = slotOf(id);
  if (!s) return std::nullopt;
  return viewOf(*s).Book();
}

std::vector<BookView> Collection::All() const {
  std::vector<BookView> books;
  books.reserve(live_);
  for (Slot s = 0; s < ids_.size(); ++s) {
    if (!records_[s].empty()) books.push_back(viewOf(s));
  }
  return books;
}

std::string Collection::keyOf(Slot s) const {
  std::string key;
  appendKey(s, key);
  return key;
}

void Collection::appendKey(Slot s, std::string& out) const {
  if (order_ == Order::Stored) return;
  KeyFields f;
  f.numbers = numbers_[s];
  if (order_ == Order::Rating || order_ == Order::Read || order_ == Order::Added ||
      order_ == Order::Due) {
    AppendKey(f, order_, out);
    return;
  }
  // The folded fields are in the search text, all but the volume: its pieces are the searched
  // fields of the table, the authors one, in the table's order, then the tags.
  thread_local std::vector<std::string_view> pieces;
  pieces.clear();
  std::string_view search = searchOf(s);
  for (;;) {
    const std::size_t cut = search.find(kFieldBreak);
    pieces.push_back(search.substr(0, cut));
    if (cut == std::string_view::npos) break;
    search.remove_prefix(cut + 1);
  }
  const Places& at = places();
  assert(pieces.size() == at.pieces);
  f.title = pieces[at.titlePiece];
  f.sortAuthor = pieces[at.sortAuthor];
  f.series = pieces[at.series];
  f.year = pieces[at.year];
  const std::string_view authors = pieces[at.authorsPiece];
  f.firstAuthor = authors.substr(0, authors.find(kItemBreak));
  thread_local std::string volume;
  volume.clear();
  if (order_ == Order::Series || order_ == Order::Author) {
    AppendSearchField(viewOf(s).Text(media::kFields[at.volume]), volume);
    f.volume = volume;
  }
  AppendKey(f, order_, out);
}

std::size_t Collection::placeIn(const std::vector<Slot>& v, Slot s, const std::string& key) const {
  if (order_ == Order::Stored)
    return static_cast<std::size_t>(std::ranges::lower_bound(v, s) - v.begin());
  std::string other;
  const auto it = std::partition_point(v.begin(), v.end(), [&](Slot x) {
    other.clear();
    appendKey(x, other);
    const int c = other.compare(key);
    return c < 0 || (c == 0 && x < s);
  });
  return static_cast<std::size_t>(it - v.begin());
}

void Collection::place(Slot s) {
  if (s >= pendingFrom_) return;
  const std::string key = keyOf(s);
  if (order_ != Order::Stored) {
    ordered_.insert(ordered_.begin() + static_cast<std::ptrdiff_t>(placeIn(ordered_, s, key)), s);
  }
  if (shown(s))
    view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(placeIn(view_, s, key)), s);
}

void Collection::unplace(Slot s) {
  if (s >= pendingFrom_) return;
  const std::string key = keyOf(s);
  const auto erase = [&](std::vector<Slot>& v) {
    const std::size_t at = placeIn(v, s, key);
    if (at < v.size() && v[at] == s) v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (order_ != Order::Stored) erase(ordered_);
  if (shown(s)) erase(view_);
}

std::optional<std::size_t> Collection::PositionOf(std::int64_t id) const {
  const auto s = slotOf(id);
  if (!s || *s >= pendingFrom_ || !shown(*s)) return std::nullopt;
  const std::size_t at = placeIn(view_, *s, keyOf(*s));
  if (at < view_.size() && view_[at] == *s) return shownIndex(at);
  return std::nullopt;
}

void Collection::SetReversed(bool reversed) {
  if (reversed == reversed_) return;
  ++version_;
  reversed_ = reversed;
}

void Collection::countKeyed() {
  if (order_ == Order::Stored) {
    keyed_ = view_.size();
    return;
  }
  // The books without the order's field are the view's last (their keys start with kMissingKey).
  std::string key;
  keyed_ = static_cast<std::size_t>(std::partition_point(view_.begin(), view_.end(),
                                                         [&](Slot s) {
                                                           key.clear();
                                                           appendKey(s, key);
                                                           return key.empty() ||
                                                                  key.front() != kMissingKey;
                                                         }) -
                                    view_.begin());
}

Collection::Slot Collection::append(const media::Book& book) {
  if (ids_.size() >= std::numeric_limits<Slot>::max() - 1)
    throw std::length_error("collection is full");
  const auto s = static_cast<Slot>(ids_.size());
  ids_.push_back(book.ID);
  records_.push_back(encode(book));
  masks_.push_back(maskOf(s));
  numbers_.push_back(NumbersOf(book));
  ++live_;
  return s;
}

void Collection::Add(media::Book book) {
  settle();
  ++version_;
  if (Holds(book.ID)) {
    Update(book);
    return;
  }
  if (!ids_.empty() && book.ID <= ids_.back()) {
    // Only a book numbered out of the store's order (written by hand, say) lands here.
    std::vector<media::Book> extra;
    extra.push_back(std::move(book));
    rebuild(std::move(extra));
    return;
  }
  place(append(book));
  checked();
}

bool Collection::sortNewer(std::vector<media::Book>& books) const {
  // The store numbers a batch in its order: mostly there is nothing to sort, and a merge sort
  // would move every book (some 464 bytes and its heap blocks) all the same.
  if (!std::ranges::is_sorted(books, std::ranges::less{}, &media::Book::ID)) {
    std::ranges::stable_sort(books, std::ranges::less{}, &media::Book::ID);
  }
  const bool newer = books.empty() || ids_.empty() || books.front().ID > ids_.back();
  return newer && std::ranges::adjacent_find(books, std::ranges::equal_to{}, &media::Book::ID) ==
                      books.end();
}

void Collection::AddAll(std::vector<media::Book> books) {
  settle();
  ++version_;
  if (!sortNewer(books)) {
    rebuild(std::move(books));
    return;
  }
  // A few books go in by a binary search each; many cost less sorted again with the rest.
  constexpr std::size_t kFewBooks = 64;
  if (books.size() <= kFewBooks) {
    for (const media::Book& b : books) place(append(b));
    checked();
    return;
  }
  pendingFrom_ = static_cast<Slot>(ids_.size());
  for (const media::Book& b : books) append(b);
  settle();
}

void Collection::AddBatch(std::vector<media::Book> books, bool last) {
  if (!sortNewer(books)) {
    AddAll(std::move(books));
    return;
  }
  ++version_;
  if (order_ == Order::Stored) {
    // Newer than every book held: each goes at the view's end, if shown.
    for (const media::Book& b : books) {
      const Slot s = append(b);
      if (shown(s)) view_.push_back(s);
    }
    checked();
    return;
  }
  if (!books.empty() && pendingFrom_ == kNoSlot) pendingFrom_ = static_cast<Slot>(ids_.size());
  for (const media::Book& b : books) append(b);
  if (last) settle();
}

void Collection::settle() {
  if (pendingFrom_ == kNoSlot) return;
  const Slot from = pendingFrom_;
  ++version_;
  if (ids_.size() - from <= 64) {
    // A few: each put in place.
    pendingFrom_ = kNoSlot;
    for (Slot s = from; s < ids_.size(); ++s) place(s);
    checked();
    return;
  }
  // Many: everything sorted again; the view keeps its books and takes the new ones it matches.
  std::vector<bool> inView(ids_.size(), false);
  for (const Slot s : view_) inView[s] = true;
  for (Slot s = from; s < ids_.size(); ++s) inView[s] = shown(s);
  pendingFrom_ = kNoSlot;
  sortAll();
  rebuildView(&inView);
  checked();
}

bool Collection::Update(const media::Book& book) {
  settle();
  const auto s = slotOf(book.ID);
  if (!s) return false;
  ++version_;
  // Out of the view and the order by the old book's place, back in by the new one's.
  unplace(*s);
  records_[*s] = encode(book);
  masks_[*s] = maskOf(*s);
  numbers_[*s] = NumbersOf(book);
  place(*s);
  checked();
  return true;
}

bool Collection::Remove(std::int64_t id) {
  settle();
  const auto s = slotOf(id);
  if (!s) return false;
  ++version_;
  unplace(*s);
  records_[*s] = std::string();  // the book goes now; ids_ keeps the slots in order
  masks_[*s] = 0;
  numbers_[*s] = {};
  --live_;
  compactIfSparse();
  checked();
  return true;
}

void Collection::compactIfSparse() {
  // Empty slots cost a record's string and an ID each; once they are the most, start afresh.
  if (ids_.size() > 1024 && live_ < ids_.size() / 2) rebuild({});
}

void Collection::rebuild(std::vector<media::Book> extra) {
  struct Held {
    std::int64_t id;
    std::string record;
    BookNumbers numbers;
  };
  std::vector<Held> held;
  held.reserve(live_ + extra.size());
  for (Slot s = 0; s < ids_.size(); ++s) {
    if (!records_[s].empty()) held.push_back({ids_[s], std::move(records_[s]), numbers_[s]});
  }
  for (const media::Book& b : extra) held.push_back({b.ID, encode(b), NumbersOf(b)});
  extra = {};
  // The last of several books with one ID wins, as a later change does.
  std::ranges::stable_sort(held, std::ranges::less{}, &Held::id);
  ids_.clear();
  records_.clear();
  numbers_.clear();
  ids_.reserve(held.size());
  records_.reserve(held.size());
  numbers_.reserve(held.size());
  for (Held& h : held) {
    if (!ids_.empty() && ids_.back() == h.id) {
      records_.back() = std::move(h.record);
      numbers_.back() = h.numbers;
      continue;
    }
    ids_.push_back(h.id);
    records_.push_back(std::move(h.record));
    numbers_.push_back(h.numbers);
  }
  live_ = ids_.size();
  masks_.clear();
  masks_.reserve(ids_.size());
  for (Slot s = 0; s < ids_.size(); ++s) masks_.push_back(maskOf(s));
  pendingFrom_ = kNoSlot;
  sortAll();
  rebuildView();
  checked();
}

void Collection::sortAll() {
  ordered_ = {};
  if (order_ == Order::Stored) return;
  std::vector<Slot> live;
  live.reserve(live_);
  std::string keys;
  std::vector<std::size_t> offsets;
  offsets.reserve(live_ + 1);
  offsets.push_back(0);
  for (Slot s = 0; s < ids_.size(); ++s) {
    if (records_[s].empty()) continue;
    live.push_back(s);
    appendKey(s, keys);
    offsets.push_back(keys.size());
  }
  const std::vector<std::uint32_t> sorted = SortByKeys(keys, offsets);
  ordered_.reserve(sorted.size());
  for (const std::uint32_t i : sorted) ordered_.push_back(live[i]);
}

void Collection::rebuildView(const std::vector<bool>* inView, const std::vector<bool>* known) {
  view_.clear();
  if (order_ == Order::Stored) {
    view_.reserve(live_);
    for (Slot s = 0; s < ids_.size(); ++s) {
      if (!records_[s].empty()) view_.push_back(s);
    }
  } else {
    view_ = ordered_;
  }
  if (inView != nullptr) {
    std::erase_if(view_, [&](Slot s) { return !(*inView)[s]; });
  } else if (!matcher_.Empty()) {
    keepMatching(matcher_, view_, known);
  }
  view_.shrink_to_fit();
}

void Collection::keepMatching(const Matcher& m, std::vector<Slot>& v,
                              const std::vector<bool>* known) const {
  const std::uint64_t needed = m.Needed();
  std::size_t kept = 0;
  if (!m.Error().empty()) {
    v.clear();
    return;
  }
  if (!m.ReadsText()) {
    // The numbers decide (but for a book with several readings ended, when a day of one counts):
    // no text is read.
    for (const Slot s : v) {
      if ((known != nullptr && (*known)[s]) || m.Matches(haystackOf(m, s))) v[kept++] = s;
    }
    v.resize(kept);
    return;
  }
  if (m.MaskDecides()) {
    // No record is read.
    for (const Slot s : v) {
      if ((masks_[s] & needed) == needed) v[kept++] = s;
    }
    v.resize(kept);
    return;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The text of a book some places ahead is asked for now: it is read in less time than
    // memory takes to bring it, and the books of a narrow view lie far apart.
    constexpr std::size_t kAhead = 8;
    if (i + 2 * kAhead < v.size()) {
      const Slot later = v[i + 2 * kAhead];
      __builtin_prefetch(&masks_[later]);
      __builtin_prefetch(&records_[later]);
    }
    if (i + kAhead < v.size()) {
      const Slot ahead = v[i + kAhead];
      if ((masks_[ahead] & needed) == needed) {
        // A search text is longer than a cache line more often than not.
        const std::string& r = records_[ahead];
        __builtin_prefetch(r.data());
        if (r.size() > 64) __builtin_prefetch(r.data() + 64);
      }
    }
    const Slot s = v[i];
    if ((known != nullptr && (*known)[s]) || matches(m, s)) v[kept++] = s;
  }
  v.resize(kept);
}

void Collection::SetFilter(std::string_view text, media::Date today) {
  settle();
  filter_ = std::string(text);
  filterDay_ = today;
  Matcher next(text, today);
  if (next.Words() == matcher_.Words() && next.Error() == matcher_.Error()) return;
  ++version_;
  if (!matcher_.Empty() && next.Narrows(matcher_)) {
    // Every book shown has the words it had; only the others are looked for.
    const Matcher rest = next.Beyond(matcher_);
    if (!rest.Empty()) keepMatching(rest, view_);
    matcher_ = std::move(next);
    checked();
    return;
  }
  if (!matcher_.Empty() && !next.Empty() && matcher_.Narrows(next)) {
    // Wider than before (a letter deleted): every book shown still is, and only the others are
    // looked at.
    std::vector<bool> shownBefore(ids_.size(), false);
    for (const Slot s : view_) shownBefore[s] = true;
    matcher_ = std::move(next);
    rebuildView(nullptr, &shownBefore);
    checked();
    return;
  }
  matcher_ = std::move(next);
  rebuildView();
  checked();
}

void Collection::SetOrder(Order o) {
  settle();
  if (o == order_) return;
  ++version_;
  // The books shown stay the same, so the filter need not look at any book again.
  std::vector<bool> inView(ids_.size(), false);
  for (const Slot s : view_) inView[s] = true;
  order_ = o;
  sortAll();
  rebuildView(&inView);
  checked();
}

void Collection::checked() {
  countKeyed();
  // Every change of a small collection, as the tests make them; a big one only in its sizes, or
  // a debug build would take a pass over every book for each change.
  assert(ids_.size() > 512 ? ids_.size() == records_.size() && ids_.size() == masks_.size() &&
                                 ids_.size() == numbers_.size()
                           : CheckInvariants());
}

bool Collection::CheckInvariants() const {
  if (ids_.size() != records_.size() || masks_.size() != ids_.size() ||
      numbers_.size() != ids_.size())
    return false;
  for (Slot s = 0; s < ids_.size(); ++s) {
    if (masks_[s] != (records_[s].empty() ? 0 : maskOf(s))) return false;
    if (numbers_[s] != (records_[s].empty() ? BookNumbers{} : NumbersOf(viewOf(s).Book())))
      return false;
  }
  if (!std::ranges::is_sorted(ids_) || std::ranges::adjacent_find(ids_) != ids_.end()) return false;
  const std::size_t live = static_cast<std::size_t>(
      std::ranges::count_if(records_, [](const std::string& r) { return !r.empty(); }));
  if (live != live_) return false;
  if (pendingFrom_ != kNoSlot) return true;  // the order and the view wait for the batch
  // The order: every live slot once, by key then slot.
  std::vector<Slot> order;
  if (order_ == Order::Stored) {
    if (!ordered_.empty()) return false;
    for (Slot s = 0; s < ids_.size(); ++s) {
      if (!records_[s].empty()) order.push_back(s);
    }
  } else {
    if (ordered_.size() != live_) return false;
    std::vector<bool> seen(ids_.size(), false);
    for (std::size_t i = 0; i < ordered_.size(); ++i) {
      const Slot s = ordered_[i];
      if (s >= ids_.size() || records_[s].empty() || seen[s]) return false;
      seen[s] = true;
      if (i > 0) {
        const Slot p = ordered_[i - 1];
        const int c = keyOf(p).compare(keyOf(s));
        if (c > 0 || (c == 0 && p > s)) return false;
      }
    }
    order = ordered_;
  }
  // The view: the order's slots the filter matches, no other; the keyed ones first.
  std::vector<Slot> want;
  for (const Slot s : order) {
    if (shown(s)) want.push_back(s);
  }
  if (keyed_ > view_.size()) return false;
  for (std::size_t i = 0; i < view_.size(); ++i) {
    const std::string key = keyOf(view_[i]);
    if ((i < keyed_) == (!key.empty() && key.front() == kMissingKey)) return false;
  }
  return want == view_;
}

}  // namespace tomekit::collection
