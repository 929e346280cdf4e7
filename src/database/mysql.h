#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/connect_options.h"
#include "database/file_tree.h"
#include "database/mysql_query.h"
#include "database/store.h"
#include "error/error.h"
#include "media/book.h"

namespace tomekit::database {

// The outcome of RunMigrations: the numbers are meaningful also when status holds an error.
struct MigrationRun {
  std::int64_t latestMigrationRan = 0;
  std::int64_t migrationsRun = 0;
  Status status;
};

class Connection;
class Params;

// A connection to the server, made by NewConnection; its type is known only where it is made.
struct ConnectionDeleter {
  void operator()(Connection* c) const;
};
using ConnectionPtr = std::unique_ptr<Connection, ConnectionDeleter>;

// A connection for the given account and database; contacts nothing until a statement needs it.
[[nodiscard]] Result<ConnectionPtr> NewConnection(const std::string& user, const std::string& pass,
                                                  const std::string& host, const std::string& port,
                                                  const std::string& db,
                                                  const ConnectOptions& options = {});

// The book store. Every value travels as a parameter of a statement prepared on the server; only
// the constant names below are ever written into SQL text. A book's tags and readings are rows of
// book_tags and book_readings (by book and position), read and written with the book.
class MySQL : public Store {
 public:
  // An open transaction: rolled back when it ends without Commit (a failed batch, an early
  // return, an exception on the way to the fault report).
  class Transaction {
   public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    [[nodiscard]] Status Commit();

   private:
    friend class MySQL;
    explicit Transaction(Connection& c) : connection_(&c) {}
    Connection* connection_;
  };

  // Without a connection, or without the names of the version table or the migrations'
  // directory, every statement that needs them fails with "uninitialized mysql client" and sends
  // nothing.
  MySQL(ConnectionPtr connection, std::string tableName, std::string versionTable,
        std::string migrationsDirectory);
  ~MySQL() override;
  MySQL(const MySQL&) = delete;
  MySQL& operator=(const MySQL&) = delete;

  // Connects now, so that a server that cannot be reached is reported once, after one
  // time-out at most; every statement connects by itself when it needs to.
  [[nodiscard]] Status Connect();
  // Ends the connection as a client should (COM_QUIT), so that the server does not count it as
  // aborted; an open transaction is rolled back by the server. A later statement connects again.
  void Disconnect();
  [[nodiscard]] Status PrepareDatabase();
  [[nodiscard]] Result<std::int64_t> GetLatestMigration();
  // Runs the embedded migrations.
  [[nodiscard]] MigrationRun RunMigrations();
  // Runs the migrations found in tree under migrationsDirectory.
  [[nodiscard]] MigrationRun RunMigrations(const FileTree& tree);
  [[nodiscard]] Result<std::vector<media::Book>> GetAllBooks() override;
  [[nodiscard]] Result<std::int64_t> CountBooks() override;
  [[nodiscard]] Result<std::optional<std::int64_t>> EstimateBooks() override;
  // A prepared "WHERE id > ? ORDER BY id LIMIT ?" on the primary key: each slice costs its own
  // rows, not those before it.
  [[nodiscard]] Result<std::size_t> GetBooksAfter(std::int64_t after, std::size_t limit,
                                                  std::vector<media::Book>& out) override;
  // Stores a new book; returns the ID the server gave it. b.ID is not sent.
  [[nodiscard]] Result<std::int64_t> AddBook(const media::Book& b) override;
  // The identifier goes into the unique column uid; when a row has it already (an earlier attempt
  // whose answer was lost), that row's ID is returned and nothing more is stored.
  [[nodiscard]] Result<std::int64_t> AddBookWithUID(const media::Book& b,
                                                    std::string_view uid) override;
  // In one transaction with its log rows: reads the book's row with FOR UPDATE (held to the
  // commit), checks each changed field against before, then writes the changed columns with one
  // statement and replaces the changed tags, readings or loans. An error when no such row
  // exists.
  [[nodiscard]] Status UpdateBook(const media::Book& before, const media::Book& after) override;
  // Reads the book whole (FOR UPDATE) for its log row, then deletes it. An error when no such row
  // exists.
  [[nodiscard]] Status DeleteBook(std::int64_t id) override;
  [[nodiscard]] Status DeleteShownBook(const media::Book& shown) override;
  void OpenGroup(changelog::ChangeKind kind, std::string label) override;
  void CloseGroup() override;
  [[nodiscard]] const std::string& Session() const override;
  [[nodiscard]] Result<std::string> Who() override;
  [[nodiscard]] Result<std::int64_t> LastLogID() override;
  [[nodiscard]] Result<std::int64_t> LogIDStep() override;
  [[nodiscard]] Result<std::vector<changelog::LogRow>> LogAfter(std::int64_t after,
                                                                std::span<const std::int64_t> also,
                                                                std::size_t limit) override;
  [[nodiscard]] Result<std::vector<changelog::LogRow>> LogGroup(std::int64_t group) override;
  [[nodiscard]] Result<std::vector<changelog::LogRow>> LogHeads(std::int64_t before,
                                                                std::size_t limit,
                                                                std::string_view who) override;
  [[nodiscard]] Result<std::optional<changelog::LogRow>> LaterChange(
      std::int64_t book, std::string_view field, std::int64_t after,
      std::int64_t exceptGroup) override;
  [[nodiscard]] Result<std::vector<media::Book>> GetBooks(
      std::span<const std::int64_t> ids) override;
  [[nodiscard]] Status ApplyChange(changelog::ChangeKind kind, std::int64_t reverts,
                                   std::span<const changelog::LogItem> items) override;
  [[nodiscard]] Result<std::size_t> PruneLog(std::size_t keep, int days,
                                             std::size_t batch) override;
  [[nodiscard]] Status AddBooks(std::span<const media::Book> books, BatchResult& result,
                                const BatchProgress& progress) override;
  // kUpdateRows edits to a transaction, each checked as UpdateBook checks it and its changed
  // columns written with one statement; a book changed elsewhere is refused and the batch goes
  // on; a batch in which the server refuses an edit, or finds a book gone, is rolled back and
  // saved one by one as UpdateBook saves them.
  [[nodiscard]] Status UpdateBooks(std::span<const std::pair<media::Book, media::Book>> changes,
                                   BatchResult& result, const BatchProgress& progress) override;
  [[nodiscard]] Result<Transaction> Begin();
  [[nodiscard]] Result<std::optional<media::Book>> GetBook(std::int64_t id) override;
  [[nodiscard]] Result<std::optional<media::Book>> FindBookByUID(std::string_view uid) override;
  // One prepared SELECT of the books with q's tests as its WHERE (its values bound), each match
  // read through a join on its ID, then their lists kIDChunk books at a time.
  [[nodiscard]] Result<std::vector<media::Book>> GetBooksWhere(const BookQuery& q) override;
  [[nodiscard]] bool AnswerLost() const override { return answerLost_; }
  [[nodiscard]] bool Refused() const override { return refused_; }
  [[nodiscard]] bool Conflicted() const override { return conflicted_; }
  void SetWaitHook(const WaitHook& hook) override;

  // Rows of one multi-row INSERT at the most, and rows between two commits.
  static constexpr std::size_t kBatchRows = 256;
  static constexpr std::size_t kCommitRows = 4096;
  // The values of one INSERT stay below this many bytes, well inside the server's packet limit.
  static constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
  // Tag, reading or loan rows of one INSERT at the most, and edits between two commits.
  static constexpr std::size_t kListRows = 1024;
  static constexpr std::size_t kUpdateRows = 256;

 private:
  [[nodiscard]] bool HasConnection() const { return connection_ != nullptr; }
  [[nodiscard]] bool CanMigrate() const {
    return HasConnection() && !versionTable_.empty() && !migrationsDirectory_.empty();
  }

  struct Executed {
    std::uint64_t affected = 0;
    std::int64_t insertID = 0;
  };
  [[nodiscard]] Result<Executed> execute(const std::string& statement, Params& params);
  // The first row that statement selects, as a book (its columns: id, then the fields), with
  // its lists when lists.
  [[nodiscard]] Result<std::optional<media::Book>> selectBook(const std::string& statement,
                                                              Params& params, bool lists = true);
  // The rows that statement selects, as books appended to out (in ID order), with their lists.
  [[nodiscard]] Result<std::size_t> selectBooks(const std::string& statement, Params& params,
                                                std::vector<media::Book>& out);
  // The books with these IDs (ascending, no repeats), in chunks, with their lists; locked to the
  // end of the transaction when forUpdate.
  [[nodiscard]] Status readBooks(std::span<const std::int64_t> ids, bool forUpdate,
                                 std::vector<media::Book>& out);
  // Every row that statement selects, each column as text (nullopt for NULL).
  using TextRow = std::vector<std::optional<std::string>>;
  [[nodiscard]] Result<std::vector<TextRow>> selectRows(const std::string& statement,
                                                        Params& params);
  // The log's rows that statement selects (its columns: LogColumns, with the values when
  // values).
  [[nodiscard]] Result<std::vector<changelog::LogRow>> selectLog(const std::string& statement,
                                                                 Params& params, bool values);
  // The tags, readings and loans of the books with IDs from first to last, put into books (in ID
  // order, as the books with those IDs were read).
  [[nodiscard]] Status readLists(std::int64_t first, std::int64_t last,
                                 std::span<media::Book> books);
  // The same with the three statements given (each reading a book ID first), values bound to
  // each in turn.
  struct ListStatements {
    const std::string& tags;
    const std::string& readings;
    const std::string& loans;
  };
  [[nodiscard]] Status readLists(std::span<media::Book> books, const ListStatements& statements,
                                 std::span<const std::int64_t> values);
  // Appends the books a statement selects (its columns: id, then the fields) without their
  // lists; returns how many.
  [[nodiscard]] Result<std::size_t> selectBooks(const std::string& statement,
                                                std::span<const QueryValue> values,
                                                std::vector<media::Book>& out);
  // The first column of every row a statement selects, as numbers (NULL as 0).
  [[nodiscard]] Result<std::vector<std::int64_t>> selectNumbers(const std::string& statement,
                                                                std::span<const QueryValue> values);
  // Stores the tags (when tags), the readings (when readings) and the loans (when loans) of
  // books, ids[i] being the ID of books[i], with multi-row INSERTs.
  [[nodiscard]] Status insertLists(std::span<const media::Book> books,
                                   std::span<const std::int64_t> ids, bool tags = true,
                                   bool readings = true, bool loans = true);
  // Replaces the tags, the readings or the loans (as they changed) of the book after.ID, all of a
  // list's rows at once.
  [[nodiscard]] Status replaceLists(const media::Book& before, const media::Book& after);
  // A book the store refuses before sending it, as the server would refuse it (Refused).
  [[nodiscard]] Error refuse(Error e);
  // A transaction of its own, or none when the caller's is open already (its commit then holds
  // what follows).
  [[nodiscard]] Result<std::optional<Transaction>> join();
  // Commits; a COMMIT whose answer was lost is an answer lost (AnswerLost).
  [[nodiscard]] Status commit(Transaction& tx);
  // AddBooks within its group.
  [[nodiscard]] Status addBooks(std::span<const media::Book> books, BatchResult& result,
                                const BatchProgress& progress);
  // One row of the log, before it is written.
  struct LogEntry {
    changelog::Op op = changelog::Op::Edit;
    std::int64_t book = 0;
    std::string books{};
    std::string field{};
    std::optional<std::string> before{};
    std::optional<std::string> after{};
  };
  // Writes rows inside the open transaction as rows of the open group (OpenGroup, or the one
  // openOwn made): the group's first row goes alone, its ID is what the others point at.
  [[nodiscard]] Status writeLog(std::span<const LogEntry> rows);
  // Opens a group of kind when none is open, so that the rows of one call are one change; says
  // whether it did.
  bool openOwn(changelog::ChangeKind kind);
  // After a commit: a group's first row written in it is the group's from now on.
  void committed();
  // The start of a write call: its outcome is not known yet.
  void startWrite();
  // Deletes the book, when shown is given only where it is held as shown.
  [[nodiscard]] Status deleteBook(std::int64_t id, const media::Book* shown);
  // The items of ApplyChange, checked and made inside its transaction, their rows logged.
  [[nodiscard]] Status applyItems(std::span<const changelog::LogItem> items);
  // The book locked for a change (its lists when lists), nullopt when there is none.
  [[nodiscard]] Result<std::optional<media::Book>> lockBook(std::int64_t id, bool lists);
  // One edit inside an open transaction, checked against the held book: the changed fields are
  // written where they still hold before's values, and their log rows appended to rows. A
  // conflict leaves the table as it was (Conflicted).
  [[nodiscard]] Status checkedUpdate(const media::Book& before, const media::Book& after,
                                     std::vector<LogEntry>& rows);
  // The changed columns (no list among them) written by one UPDATE whose WHERE checks that each
  // still holds before's value as the server stores it: false when no row matched (the book
  // gone, changed, or holding a value in another form), with nothing written.
  [[nodiscard]] Result<bool> checkedWrite(const media::Book& before, const media::Book& after,
                                          std::span<const std::size_t> changed);
  // After AddBooks lost the answer to a COMMIT: whether the transaction's book with this
  // identifier is in the table.
  [[nodiscard]] Result<bool> held(std::string_view uid);

  // How the server numbers the rows of one INSERT: from the first row's ID in steps of its
  // auto_increment_increment, when its lock mode hands a statement consecutive values of its
  // series. Read once per connection (a new one may reach a server set up otherwise).
  struct IdSeries {
    std::int64_t connects = -1;  // the connection it was read on
    bool known = false;
    std::int64_t increment = 1;
    std::int64_t offset = 1;
  };
  [[nodiscard]] const IdSeries& idSeries();
  // Whether id is a value of the series, as the first ID of a statement must be.
  [[nodiscard]] bool inSeries(std::int64_t id) const;
  // A migration: its statements, each one done when it fails because what it makes is already
  // there, and its log row.
  // lockHeld says whether the schema lock is still held.
  [[nodiscard]] Status runMigration(const std::string& content, std::int64_t id,
                                    const std::string& name,
                                    const std::function<Status()>& lockHeld);

  ConnectionPtr connection_;
  IdSeries idSeries_;
  const std::string tableName_;
  const std::string versionTable_;
  const std::string migrationsDirectory_;
  // The INSERT of n books at once.
  [[nodiscard]] std::string insertStatement(std::size_t rows) const;
  // Stores books[from, from + n) with one statement, or one by one when the server refuses it.
  [[nodiscard]] Status insertBatch(std::span<const media::Book> books,
                                   std::span<const std::string> uids, std::size_t from,
                                   std::size_t n, BatchResult& result);

  const std::string addBookStatement_;
  // The UPDATE of one column, for each field.
  const std::vector<std::string> updateFieldStatements_;
  const std::string deleteBookStatement_;
  const std::string bookByIDStatement_;
  const std::string bookByUIDStatement_;
  const std::string booksAfterStatement_;
  const std::string updateChangedStatement_;
  // The same two with the check of the old values in their WHERE: the save's fast path.
  const std::vector<std::string> checkedFieldStatements_;
  const std::string checkedChangedStatement_;
  const std::string tagsInRangeStatement_;
  const std::string readingsInRangeStatement_;
  const std::string loansInRangeStatement_;
  const std::string booksInStatement_;
  const std::string tagsInStatement_;
  const std::string readingsInStatement_;
  const std::string loansInStatement_;
  const std::string deleteTagsStatement_;
  const std::string deleteReadingsStatement_;
  const std::string deleteLoansStatement_;
  const std::string bookForUpdateStatement_;
  // The group rows are written to: one of OpenGroup, or one of a call's own.
  struct Group {
    changelog::ChangeKind kind = changelog::ChangeKind::Edit;
    std::string label;
    std::int64_t reverts = 0;
    std::int64_t id = 0;  // its first row's, once committed
  };
  std::optional<Group> group_;
  // The first row of the open group written in the transaction not yet committed.
  std::int64_t pendingHead_ = 0;
  const std::string session_;
  // USER() of the connection it was read on.
  std::string who_;
  std::int64_t whoConnects_ = -1;
  bool answerLost_ = false;
  bool refused_ = false;
  bool conflicted_ = false;
  // The server's error code of the last failed execute, 0 for others.
  unsigned int lastCode_ = 0;
};

// Makes a store for the given account and database; contacts nothing (the connection is made at
// the first statement). The values go to the client apart, so any character works in them.
// options choose the encryption and the time-outs of every connection it makes.
[[nodiscard]] Result<std::unique_ptr<MySQL>> NewMySQLConnection(
    const std::string& user, const std::string& pass, const std::string& host,
    const std::string& port, const std::string& db, const ConnectOptions& options = {});

struct MigrationName {
  std::int64_t id = 0;
  std::string name;
};

// The statements of a migration file: its text split at each ";" outside quotes ('', "", ``) and
// comments (-- , #, /* */), each one trimmed of white space; a part with nothing but white space
// and comments is no statement.
[[nodiscard]] std::vector<std::string> SplitStatements(std::string_view sql);

// Server errors after which a migration's statement is done: what it adds (a table, a column, an
// index) is there already, or what it drops is gone. A migration cut off after some of its
// statements committed (a schema statement commits on its own) finishes when run again.
[[nodiscard]] bool AlreadyDone(unsigned int serverError);

// "01-init.sql" gives 1 and "init": the number before the first "-", the rest less ".sql".
[[nodiscard]] Result<MigrationName> parseMigrationFileName(std::string_view filename);

}  // namespace tomekit::database
