#pragma once

// For tests: one book with every field set.

#include "media/book.h"

namespace tomekit::media::test_support {

// Every field of kFields away from its default (so a field added there and missed here fails the
// test that says so, in fields_test): two authors, Signed and Children's true and Owned false,
// three readings (one without dates), text outside ASCII, and the quotes, backslash, percent sign
// and line break that a statement, a CSV file or a row of the pane must carry as they are. Its ID
// is 0, a book never stored.
inline Book FullBook() {
  Book b;
  b.Title = "The Brothers Karamazov — Братья Карамазовы 📚";
  b.Authors = {"Fyodor Dostoevsky", "Richard Pevear"};
  b.SortAuthor = "Dostoevsky, Fyodor";
  b.ISBN10 = "0374528373";
  b.ISBN13 = "9780374528379";
  b.Format = "Paperback";
  b.Genre = "Fiction";
  b.Publisher = "Farrar, Straus and Giroux";
  b.Series = "Pevear & Volokhonsky";
  b.Volume = "II";
  b.Year = "2002";
  b.Signed = true;
  b.Description = "A passionate philosophical novel.\nSecond line, 'quoted' and \"double\" \\ %s ?";
  b.Notes = "gift from Anna";
  b.CoverURL = "https://covers.example.org/0374528373.jpg";
  b.Childrens = true;
  b.Status = ReadStatus::Read;
  b.Owned = false;  // not the default
  b.Rating = 18;    // 4.5
  b.Review = "Long, and worth it.\n<b>not HTML</b> & 'quotes' \"too\" \\ %s ?";
  b.Tags = {"russian literature", "favourites", "книги"};
  b.Location = "Study, shelf 3";
  b.Pages = 796;
  b.Language = "English";
  b.Added = Date{2024, 2, 29};
  b.Readings = {{Date{2021, 3, 1}, Date{2021, 3, 15}}, {Date{}, Date{2023, 1, 20}}, {}};
  b.Loans = {{"Boris", Date{2025, 1, 5}, {}, Date{2025, 2, 1}},
             {"Anna Karenina", Date{2026, 12, 1}, Date{2026, 12, 29}, {}}};
  return b;
}

}  // namespace tomekit::media::test_support
