#include "collection/collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "media/test_book.h"

namespace tomekit::collection {
namespace {

media::Book B(std::int64_t id, const std::string& title = {}) {
  media::Book b;
  b.ID = id;
  b.Title = title.empty() ? "Book " + std::to_string(id) : title;
  return b;
}

std::vector<std::int64_t> Shown(const Collection& c) {
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < c.ShownCount(); ++i) ids.push_back(c.ShownAt(i).ID);
  return ids;
}

// Every book held is found by its ID and stands in the view where PositionOf says; the
// invariants hold.
void ExpectConsistent(const Collection& c) {
  ASSERT_TRUE(c.CheckInvariants());
  ASSERT_EQ(c.ShownCount(), c.Size());
  for (std::size_t i = 0; i < c.ShownCount(); ++i) {
    const media::Book b = c.ShownAt(i);
    ASSERT_EQ(c.ShownID(i), b.ID);
    ASSERT_EQ(c.ShownTitle(i), b.Title);
    ASSERT_EQ(c.Find(b.ID), b);
    ASSERT_EQ(c.PositionOf(b.ID), i);
  }
}

// A book read in place gives every field as the book has it: each kind that the record keeps as
// text as its edit text, a flag as its byte, the same in one pass as one at a time.
TEST(Collection, AShownBookReadsItsFieldsInPlace) {
  media::Book full = media::test_support::FullBook();
  full.ID = 7;
  const Collection c({full, B(9)});
  const BookView v = c.Shown(0);
  const auto all = v.StoredAll();
  for (std::size_t i = 0; i < media::kFieldCount; ++i) {
    const media::Field& f = media::kFields[i];
    SCOPED_TRACE(std::string(f.label));
    if (f.kind == media::FieldKind::Authors) continue;
    if (f.kind == media::FieldKind::Flag) {
      EXPECT_EQ(v.Flag(f), full.*f.flag);
      EXPECT_EQ(all[i], std::string_view(full.*f.flag ? "\x01" : "\x00", 1));
      continue;
    }
    EXPECT_EQ(v.Stored(f), media::EditValue(full, f));
    EXPECT_EQ(all[i], v.Stored(f));
  }
  EXPECT_EQ(c.Shown(1).ID(), 9);
  EXPECT_EQ(c.Shown(1).StoredAll()[0], "Book 9");
}

TEST(Collection, LoadedInAnyOrderShowsByID) {
  Collection c({B(5), B(2), B(9)});
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 5, 9}));
  ExpectConsistent(c);
  EXPECT_EQ(c.Find(3), std::nullopt);
  EXPECT_EQ(c.PositionOf(3), std::nullopt);
}

TEST(Collection, PatchesKeepLookupAndView) {
  Collection c({B(1), B(2), B(3)});
  const auto v0 = c.Version();
  c.Add(B(7, "Seven"));
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{1, 2, 3, 7}));
  EXPECT_GT(c.Version(), v0);

  EXPECT_TRUE(c.Update(B(2, "Two")));
  EXPECT_EQ(c.Find(2)->Title, "Two");
  EXPECT_FALSE(c.Update(B(4)));

  EXPECT_TRUE(c.Remove(1));
  EXPECT_FALSE(c.Remove(1));
  EXPECT_EQ(c.Find(1), std::nullopt);
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 3, 7}));
  ExpectConsistent(c);

  // A deleted ID stays out; a later add lands after the rest.
  c.Add(B(8));
  c.AddAll({B(10), B(9)});
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 3, 7, 8, 9, 10}));
  ExpectConsistent(c);
}

TEST(Collection, OutOfOrderAddsAndDuplicates) {
  Collection c({B(10), B(20)});
  c.Add(B(15));            // before the last slot: the slots are laid out again
  c.Add(B(20, "Twenty"));  // an ID already held replaces the book
  c.AddAll({B(5), B(30), B(30, "Thirty")});
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{5, 10, 15, 20, 30}));
  EXPECT_EQ(c.Find(20)->Title, "Twenty");
  EXPECT_EQ(c.Find(30)->Title, "Thirty");
  EXPECT_EQ(c.Size(), 5U);
  ExpectConsistent(c);
}

// Many adds cross chunk boundaries; many deletes make the collection lay itself out afresh.
// An import's batches: in the added order each shows at once (the filter holds); in another
// order they join the view at the last batch, or at any other change before it.
TEST(Collection, BatchesOfAnImport) {
  Collection added({B(1, "Zeta")});
  added.SetFilter("e");
  added.AddBatch({B(3, "Beta"), B(2, "Gamma")}, false);
  added.AddBatch({B(4, "Moon")}, false);
  EXPECT_EQ(Shown(added), (std::vector<std::int64_t>{1, 3}));

  Collection byTitle({B(1, "Zeta")});
  byTitle.SetOrder(Order::Title);
  byTitle.AddBatch({B(2, "Beta")}, false);
  byTitle.AddBatch({B(3, "Alpha")}, false);
  EXPECT_EQ(Shown(byTitle), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(byTitle.Size(), 3U);
  byTitle.AddBatch({}, true);
  EXPECT_EQ(Shown(byTitle), (std::vector<std::int64_t>{3, 2, 1}));
  ExpectConsistent(byTitle);
  byTitle.AddBatch({B(4, "Omega")}, false);
  byTitle.SetFilter("ga");  // puts the batch in place first
  EXPECT_EQ(Shown(byTitle), (std::vector<std::int64_t>{4}));
  byTitle.SetFilter("");
  ExpectConsistent(byTitle);
}

TEST(Collection, GrowsAndShrinksAcrossChunks) {
  Collection c;
  for (std::int64_t id = 1; id <= 10000; ++id) c.Add(B(id));
  ExpectConsistent(c);
  for (std::int64_t id = 1; id <= 10000; id += 3) c.Remove(id);
  for (std::int64_t id = 2; id <= 10000; id += 3) c.Remove(id);
  EXPECT_EQ(c.Size(), 3333U);
  ExpectConsistent(c);
  EXPECT_EQ(c.ShownAt(0).ID, 3);
  EXPECT_EQ(c.Find(9999)->Title, "Book 9999");
}

// What the view must be: the books the filter matches, sorted by their keys, ties by ID.
std::vector<std::int64_t> Expected(const std::map<std::int64_t, media::Book>& books,
                                   std::string_view filter, Order o) {
  const Matcher m(filter);
  std::vector<std::pair<std::string, std::int64_t>> keyed;
  for (const auto& [id, b] : books) {
    if (!m.Matches(b)) continue;
    std::string key;
    AppendSortKey(b, o, key);
    keyed.emplace_back(std::move(key), id);
  }
  std::ranges::sort(keyed);
  std::vector<std::int64_t> ids;
  ids.reserve(keyed.size());
  for (const auto& k : keyed) ids.push_back(k.second);
  return ids;
}

media::Book Random(std::int64_t id, std::mt19937& rng) {
  static const char* const kWords[] = {"Dune", "the", "Émile", "Straße", "a", "Emma", "Zola"};
  const auto pick = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
  media::Book b = B(id, pick() + " " + pick());
  b.Authors = {pick() + " " + pick()};
  if (rng() % 2 != 0) b.Series = pick();
  b.Volume = std::to_string(rng() % 12);
  if (rng() % 3 != 0) b.Year = std::to_string(1900 + rng() % 5);
  return b;
}

// Every change of the books, under every filter and order, leaves the view as a fresh sort and
// filter of the books would be; the filter narrowed and widened, the order changed between.
TEST(Collection, FilterAndOrderHoldAcrossEveryChange) {
  std::mt19937 rng(7);
  std::map<std::int64_t, media::Book> model;
  std::vector<media::Book> first;
  for (std::int64_t id = 1; id <= 100; ++id) first.push_back(model[id] = Random(id, rng));
  Collection c(first);
  const std::vector<std::string> filters = {"", "e", "em", "emma", "emma z", "e", "STRASSE", ""};
  std::int64_t next = 101;
  std::vector<std::int64_t> removed;
  for (const std::string& filter : filters) {
    for (Order o = Order::Stored;; o = NextOrder(o)) {
      SCOPED_TRACE(filter + " / " + std::string(OrderName(o)));
      c.SetFilter(filter);
      c.SetOrder(o);
      ASSERT_EQ(Shown(c), Expected(model, filter, o));
      for (int step = 0; step < 8; ++step) {
        const std::int64_t id = 1 + static_cast<std::int64_t>(rng() % (next - 1));
        switch (rng() % 5) {
          case 0:
            model[next] = Random(next, rng);
            c.Add(model[next]);
            ++next;
            break;
          case 1:
            if (model.contains(id)) {
              model[id] = Random(id, rng);
              EXPECT_TRUE(c.Update(model[id]));
            }
            break;
          case 2:
            EXPECT_EQ(c.Remove(id), model.erase(id) == 1);
            removed.push_back(id);
            break;
          case 3: {
            std::vector<media::Book> batch;
            // Sometimes many (sorted again), sometimes a few (put in place one by one).
            const int n = rng() % 4 == 0 ? 70 : 3;
            for (int k = 0; k < n; ++k, ++next) batch.push_back(model[next] = Random(next, rng));
            c.AddAll(batch);
            break;
          }
          default:
            // A deleted book's number comes back, below the last: the slots are laid out afresh.
            if (!removed.empty() && !model.contains(removed.back())) {
              const std::int64_t back = removed.back();
              model[back] = Random(back, rng);
              c.Add(model[back]);
            }
            if (!removed.empty()) removed.pop_back();
            break;
        }
        ASSERT_EQ(Shown(c), Expected(model, filter, o));
        ASSERT_TRUE(c.CheckInvariants());
      }
      for (std::size_t i = 0; i < c.ShownCount(); ++i) ASSERT_EQ(c.PositionOf(c.ShownAt(i).ID), i);
      if (NextOrder(o) == Order::Stored) break;
    }
  }
  EXPECT_EQ(c.Size(), model.size());
}

// Typing and deleting a letter at a time (a filter that narrows reads only the books shown, one
// that widens every book), and deleting back from a pasted filter, with the books changed between:
// the view is always a fresh filter's. The words hold letters, digits and letters outside ASCII,
// and folds of more than one letter.
TEST(Collection, TypingShowsAFreshFiltersView) {
  static const char* const kWords[] = {"Dune", "R2D2",  "Émile", "Straße", "Emma", "Zola",
                                       "ЖУК",  "emmet", "Lévi",  "x-ray",  "1984", "Ærø"};
  std::mt19937 rng(11);
  const auto pick = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
  std::map<std::int64_t, media::Book> model;
  std::vector<media::Book> first;
  const auto random = [&](std::int64_t id) {
    media::Book b = B(id, pick() + " " + pick() + pick());
    b.Authors = {pick(), pick() + " " + pick()};
    if (rng() % 2 != 0) b.Publisher = pick();
    if (rng() % 3 == 0) b.ISBN13 = "97801" + std::to_string(rng() % 100000);
    return b;
  };
  for (std::int64_t id = 1; id <= 300; ++id) first.push_back(model[id] = random(id));
  Collection c(first);
  std::int64_t next = 301;
  // "d 2 e": words of one letter or digit each, which the letter masks decide alone.
  const std::vector<std::string> typed = {"emmet", "r2d2",   "emile zola", "strasse", "émi",  "жук",
                                          "x-r",   "1984 e", "aero",       "levi d",  "d 2 e"};
  for (const std::string& text : typed) {
    for (const Order o : {Order::Stored, Order::Author}) {
      c.SetOrder(o);
      // Typed on a byte at a time where ASCII, a character at a time elsewhere, then deleted back.
      std::vector<std::string> steps;
      for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
          steps.push_back(text.substr(0, i));
      }
      const std::size_t typedOn = steps.size();
      for (std::size_t i = typedOn - 1; i-- > 0;) steps.push_back(steps[i]);
      steps.emplace_back();
      // Pasted whole, then deleted back.
      for (std::size_t i = typedOn; i-- > 0;) steps.push_back(steps[i]);
      for (const std::string& filter : steps) {
        SCOPED_TRACE(filter + " / " + std::string(OrderName(o)));
        c.SetFilter(filter);
        ASSERT_EQ(Shown(c), Expected(model, filter, o));
        if (rng() % 3 == 0) {
          // A shown book changed and a book added, under the filter typed so far.
          if (c.ShownCount() > 0) {
            const std::int64_t id = c.ShownID(rng() % c.ShownCount());
            model[id] = random(id);
            c.Update(model[id]);
          }
          c.Add(model[next] = random(next));
          ++next;
          ASSERT_EQ(Shown(c), Expected(model, filter, o));
        }
      }
    }
  }
  ASSERT_TRUE(c.CheckInvariants());
}

// A record keeps every field as it was given, and an author list of any length, empty names and
// none at all included.
TEST(Collection, HandsBackTheBooksItWasGiven) {
  media::Book full = B(1, "Les Misérables");
  full.Authors = {"Victor Hugo", "", "Émile Zola"};
  full.SortAuthor = "Hugo, Victor";
  full.ISBN10 = "2070409228";
  full.ISBN13 = "9782070409228";
  full.Format = "Paperback";
  full.Genre = "Roman";
  full.Publisher = "Gallimard";
  full.Series = "Folio";
  full.Volume = "2";
  full.Year = "1862";
  full.Signed = true;
  full.Description = std::string(300, 'd');  // a length past one byte of the record
  full.Notes = "n\x01\x02";                  // bytes a search text raises are kept as they are
  full.CoverURL = "https://example.org/c.jpg";
  full.Childrens = true;
  media::Book none = B(2);
  none.Authors = {};
  media::Book empty = B(3);
  empty.Authors = {""};
  Collection c({full, none, empty});
  EXPECT_EQ(c.Find(1), full);
  EXPECT_EQ(c.Find(2), none);
  EXPECT_EQ(c.Find(3), empty);
  const std::vector<BookView> all = c.All();
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[0].AuthorCount(), 3U);
  EXPECT_EQ(all[0].Author(2), "Émile Zola");
  EXPECT_EQ(all[0].Text(&media::Book::ISBN13), "9782070409228");
  EXPECT_EQ(all[1].AuthorCount(), 0U);
  EXPECT_EQ(all[2].Book(), empty);
  c.SetOrder(Order::Author);
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{1, 2, 3}));  // Hugo, then no author, by ID
  ExpectConsistent(c);
}

// Reversed, the books that hold the order's field read backwards (ties too) and those without it
// stay last; every change and filter keeps that, and PositionOf tells where a book is shown.
TEST(Collection, ReversedReadsTheKeyedBooksBackwardsAndKeepsTheRestLast) {
  std::vector<media::Book> books;
  for (const int rating : {8, 0, 20, 12, 0, 20, 4}) {
    media::Book b = B(static_cast<std::int64_t>(books.size() + 1));
    b.Rating = rating;
    books.push_back(b);
  }
  Collection c(books);
  c.SetReversed(true);
  EXPECT_TRUE(c.Reversed());
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{7, 6, 5, 4, 3, 2, 1}));  // stored, backwards
  c.SetOrder(Order::Rating);
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{7, 1, 4, 6, 3, 2, 5}));
  const auto v = c.Version();
  c.SetReversed(false);
  EXPECT_GT(c.Version(), v);
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{3, 6, 4, 1, 7, 2, 5}));
  c.SetReversed(true);
  ExpectConsistent(c);
  // A book rated joins where it belongs, one unrated among the last; a filter keeps the order.
  media::Book b8 = B(8);
  b8.Rating = 10;
  c.Add(b8);
  c.Add(B(9));
  media::Book b2 = B(2);
  b2.Rating = 1;
  c.Update(b2);
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 7, 1, 8, 4, 6, 3, 5, 9}));
  ExpectConsistent(c);
  c.SetFilter("rating:>=2");
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{1, 8, 4, 6, 3}));
  c.SetFilter("-rating:");
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{5, 9}));
  c.SetFilter("book");
  EXPECT_EQ(c.PositionOf(5), 7U);
  EXPECT_EQ(c.PositionOf(2), 0U);
  c.Remove(2);
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{7, 1, 8, 4, 6, 3, 5, 9}));
  c.SetFilter("");
  ExpectConsistent(c);
}

TEST(Collection, FilterAndOrderReadBack) {
  Collection c({B(1, "Emma"), B(2, "Dune"), B(3, "Dune Messiah")});
  const auto v0 = c.Version();
  c.SetFilter("dune");
  EXPECT_EQ(c.Filter(), "dune");
  EXPECT_GT(c.Version(), v0);
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(c.PositionOf(1), std::nullopt);  // held, but not shown
  EXPECT_TRUE(c.Holds(1));
  const auto v1 = c.Version();
  c.SetFilter("DUNE ");  // the same words: nothing to look at again
  EXPECT_EQ(c.Version(), v1);
  c.SetOrder(Order::Title);
  EXPECT_EQ(c.CurrentOrder(), Order::Title);
  c.SetFilter("");
  EXPECT_EQ(Shown(c), (std::vector<std::int64_t>{2, 3, 1}));
  c.SetFilter("nothing like it");
  EXPECT_EQ(c.ShownCount(), 0U);
  EXPECT_EQ(c.Size(), 3U);
}

}  // namespace
}  // namespace tomekit::collection
