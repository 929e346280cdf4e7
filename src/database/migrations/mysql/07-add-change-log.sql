-- The change log: a row for each step a change made to one book (or, for an import's batch, to a
-- run of books), written in the transaction that made it. A change's first row has no grp; the
-- others name it. Nothing refers to books: a deleted book's rows stay, they are its history.
-- The books stored before have no rows.
CREATE TABLE change_log (
  id BIGINT NOT NULL AUTO_INCREMENT,
  grp BIGINT NULL,
  at DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
  who VARCHAR(300) NOT NULL,
  session CHAR(36) NOT NULL,
  kind ENUM('add', 'edit', 'delete', 'import', 'update', 'undo', 'redo') NOT NULL,
  label VARCHAR(1024) NOT NULL DEFAULT '',
  reverts BIGINT NULL,
  op ENUM('add', 'edit', 'delete') NOT NULL,
  book BIGINT NOT NULL,
  books MEDIUMTEXT NULL,
  field VARCHAR(32) NULL,
  old_value LONGTEXT NULL,
  new_value LONGTEXT NULL,
  PRIMARY KEY (id),
  KEY heads (who, grp, id),
  KEY book_rows (book, id),
  KEY change_rows (grp, id),
  KEY pruning (at)
);
