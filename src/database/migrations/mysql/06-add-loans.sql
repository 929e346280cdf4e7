-- The loans of a book, in the order it was lent (position from 0); a loan is open until the day
-- it came back. open_book is the book while its loan is open and NULL once it is back: its unique
-- key lets a book have any number of past loans and one open one. The day it went may be unknown
-- (an import that only says the book is out). Every book stored before is in.
CREATE TABLE book_loans (
  book INT NOT NULL,
  position INT NOT NULL,
  borrower VARCHAR(255) NOT NULL,
  lent DATE NULL,
  due DATE NULL,
  returned DATE NULL,
  open_book INT AS (IF(returned IS NULL, book, NULL)) VIRTUAL,
  PRIMARY KEY (book, position),
  UNIQUE KEY open_loan (open_book),
  CONSTRAINT book_loans_book FOREIGN KEY (book) REFERENCES books (id) ON DELETE CASCADE
);
