-- What a reader keeps about a book besides the book itself. Every book stored before is owned and
-- has none of the rest. Tags and readings are lists, each in a table of its own, in the book's
-- order (position from 0); they go with their book.
ALTER TABLE books
  ADD COLUMN status ENUM('to-read', 'currently-reading', 'read', 'did-not-finish') NULL,
  ADD COLUMN owned tinyint(1) NOT NULL DEFAULT 1,
  ADD COLUMN rating DECIMAL(3,2) NULL,
  ADD COLUMN review MEDIUMTEXT NULL,
  ADD COLUMN location VARCHAR(255) NULL,
  ADD COLUMN pages INT UNSIGNED NULL,
  ADD COLUMN language VARCHAR(255) NULL,
  ADD COLUMN added DATE NULL;

CREATE TABLE book_tags (
  book INT NOT NULL,
  position INT NOT NULL,
  tag VARCHAR(255) NOT NULL,
  PRIMARY KEY (book, position),
  KEY tag (tag),
  CONSTRAINT book_tags_book FOREIGN KEY (book) REFERENCES books (id) ON DELETE CASCADE
);

CREATE TABLE book_readings (
  book INT NOT NULL,
  position INT NOT NULL,
  started DATE NULL,
  finished DATE NULL,
  PRIMARY KEY (book, position),
  CONSTRAINT book_readings_book FOREIGN KEY (book) REFERENCES books (id) ON DELETE CASCADE
);
