#pragma once

// For tests: one book with every field set.

#include "media/book.h"

namespace tomekit::media::test_support {

// Every field of kFields set (so a field added there and missed here fails the test that says so,
// in fields_test): two authors, both flags true, text outside ASCII, and the quotes, backslash,
// percent sign and line break that a statement, a CSV file or a row of the pane must carry as
// they are. Its ID is 0, a book never stored.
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
  return b;
}

}  // namespace tomekit::media::test_support
