#include "cli/cli.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/books.h"
#include "cli/pushdown.h"
#include "cli/stats_output.h"
#include "collection/match.h"
#include "config/config.h"
#include "config/option_files.h"
#include "database/mysql.h"
#include "error/system.h"
#include "export/table.h"
#include "importer/byte_stream.h"
#include "importer/csv.h"
#include "imports/import_steps.h"
#include "imports/update.h"
#include "media/date.h"

#ifndef TOMEKIT_VERSION
#error "TOMEKIT_VERSION is set by the build"
#endif

namespace tomekit::cli {
namespace {

// Rows a batch of the import reads and stores, as the popup's.
constexpr std::size_t kBatchRows = 16384;
// Books the duplicate check indexes between two looks at the stop flag.
constexpr std::size_t kIndexStep = 16384;
// Bytes gathered before a write to standard output.
constexpr std::size_t kBlock = std::size_t{1} << 16;

void Say(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line of the program's on standard error.
void Complain(std::string_view message) {
  Say(STDERR_FILENO, fmt::format("tomekit: {}\n", message));
}

// Standard output, written a block at a time. A reader gone (EPIPE: "| head") is no failure: the
// output was wanted that far.
class Output {
 public:
  enum class Outcome { Written, ReaderGone, Failed };

  std::string& Buffer() { return buf_; }

  // Writes the buffer once it holds a block, or always when all; false once writing has ended.
  bool Flush(bool all) {
    if (outcome_ != Outcome::Written) return false;
    if (!all && buf_.size() < kBlock) return true;
    std::string_view rest = buf_;
    while (!rest.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        outcome_ = errno == EPIPE ? Outcome::ReaderGone : Outcome::Failed;
        if (outcome_ == Outcome::Failed) Complain("standard output: " + SystemReason(errno));
        return false;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buf_.clear();
    return true;
  }

  // The exit status: 0 also when the reader went away.
  [[nodiscard]] int Status() const { return outcome_ == Outcome::Failed ? 1 : 0; }

 private:
  std::string buf_;
  Outcome outcome_ = Outcome::Written;
};

int WriteTable(exporter::TableWriter writer, const Shown& shown) {
  Output out;
  writer.Begin(out.Buffer());
  for (std::size_t i = 0; i < shown.Count(); ++i) {
    shown.With(i, [&](const media::Book& b) { writer.Row(out.Buffer(), b); });
    if (!out.Flush(false)) return out.Status();
  }
  writer.End(out.Buffer());
  out.Flush(true);
  return out.Status();
}

// The store as the full-screen program opens it: the settings from the environment and the
// option files, the connection, the database prepared and migrated. nullptr when it failed, said
// on standard error.
std::unique_ptr<database::MySQL> OpenStore() {
  const auto settings =
      config::EnvironmentAndOptionFiles(config::FromEnvironment, config::DiskOptionFiles());
  if (!settings) {
    Complain(settings.error().Message());
    return nullptr;
  }
  const auto cfg = config::Load(*settings);
  if (!cfg) {
    Complain(cfg.error().Message());
    return nullptr;
  }
  if (config::MissingDatabaseSettings(*cfg)) {
    Complain(config::MissingVariablesReport(*cfg));
    return nullptr;
  }
  const auto connection = config::LoadConnectionSettings(*settings);
  if (!connection) {
    Complain(connection.error().Message());
    return nullptr;
  }
  auto store = database::NewMySQLConnection(cfg->DBUser, cfg->DBPass, cfg->DBHost, cfg->DBPort,
                                            cfg->DBName, ConnectOptionsOf(*connection));
  if (!store) {
    Complain(store.error().Message());
    return nullptr;
  }
  database::MySQL& db = **store;
  Status ready = db.Connect();
  if (ready) ready = db.PrepareDatabase();
  if (ready) ready = db.RunMigrations().status;
  if (!ready) {
    Complain(ready.error().Message());
    return nullptr;
  }
  return std::move(*store);
}

// fields: those written, when the books' lists need be read only for the ones among them.
std::unique_ptr<Shown> LoadShown(database::MySQL& db, std::string_view filter,
                                 collection::Order order, bool reversed,
                                 Shown::Use use = Shown::Use::Rows,
                                 std::optional<std::span<const media::Field* const>> fields = {}) {
  // The store sends only the books that may match; the filter then picks them as it would from
  // all of them.
  const collection::Matcher matcher(filter, media::Today());
  database::BookQuery q = PushDown(matcher);
  // The lists of a million books are a page each to read: a list of columns, sorted by a column
  // and filtered by columns, reads none.
  q.lists = !fields || ReadsLists(matcher) || order == collection::Order::Read ||
            order == collection::Order::Due ||
            std::ranges::any_of(*fields, [](const media::Field* f) { return f->column.empty(); });
  auto books = db.GetBooksWhere(q);
  if (!books) {
    Complain(books.error().Message());
    return nullptr;
  }
  return std::make_unique<Shown>(std::move(*books), filter, order, reversed, use);
}

int RunExport(const ExportCommand& c) {
  const auto db = OpenStore();
  if (!db) return 1;
  const auto shown = LoadShown(*db, c.filter, c.order, c.reversed);
  if (!shown) return 1;
  exporter::TableWriter writer(c.format, exporter::AllFields());
  if (c.file == "-") return WriteTable(writer, *shown);
  const auto written = exporter::WriteTableFile(
      c.file, writer, shown->Count(),
      [&shown](std::size_t i) -> media::Book { return shown->At(i); }, exporter::Replace::Yes);
  if (!written) {
    Complain(written.error().Message());
    return 1;
  }
  return 0;
}

int RunList(const ListCommand& c) {
  const auto db = OpenStore();
  if (!db) return 1;
  const auto shown = LoadShown(*db, c.filter, c.order, c.reversed, Shown::Use::Rows, c.fields);
  if (!shown) return 1;
  return WriteTable(exporter::TableWriter(c.format, c.fields), *shown);
}

int RunStats(const StatsCommand& c) {
  const auto db = OpenStore();
  if (!db) return 1;
  const auto shown =
      LoadShown(*db, c.filter, collection::Order::Stored, false, Shown::Use::Figures);
  if (!shown) return 1;
  const stats::Figures f = shown->Figures(media::Today());
  Output out;
  out.Buffer() += c.format == StatsFormat::JSON ? StatsJSON(f) : StatsText(f);
  out.Flush(true);
  return out.Status();
}

// Set by SIGINT: the import stops between two batches.
std::atomic<bool> gStop{false};

extern "C" void OnInterrupt(int /*signal*/) {
  gStop.store(true);
}

// A progress line on standard error, only when that is a terminal.
class Progress {
 public:
  Progress() : shown_(::isatty(STDERR_FILENO) == 1) {}
  void Show(std::string_view text) {
    if (!shown_) return;
    Say(STDERR_FILENO, fmt::format("\r\x1b[K{}", text));
    drawn_ = true;
  }
  void Clear() {
    if (!drawn_) return;
    Say(STDERR_FILENO, "\r\x1b[K");
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

// Imports one file; false when it could not be read or rows were refused.
bool ImportFile(const std::string& path, Duplicates duplicates, database::MySQL& db, Held& held,
                Progress& progress) {
  using Got = importer::BookReader::Got;
  auto file = importer::FileStream::Open(path);
  if (!file) {
    Complain(file.error().Message());
    return false;
  }
  importer::ReadResult told;
  auto opened = importer::BookReader::Open(*file, std::nullopt, {}, &told);
  if (!opened) {
    Complain(told.fileRefused ? importer::NamedRefusal(path, opened.error()).Message()
                              : opened.error().Message());
    return false;
  }
  std::unique_ptr<importer::BookReader> reader = std::move(*opened);
  imports::Tally tally;
  tally.path = path;

  // The first reading: every row checked, and each book looked up among those held.
  std::vector<bool> duplicate;
  std::vector<std::int64_t> heldIDs;
  const bool look = duplicates != Duplicates::Add && held.Size() > 0;
  {
    const auto index = look ? held.Index() : nullptr;
    std::vector<media::Book> books;
    std::vector<std::int64_t> lines;
    for (bool end = false; !end;) {
      books.clear();
      lines.clear();
      const auto got = look ? reader->Next(books, lines, kBatchRows) : reader->Skip(kBatchRows);
      if (!got) {
        progress.Clear();
        Complain(fmt::format("{}: {}", path, got.error().Message()));
        return false;
      }
      if (*got == Got::Again) {
        duplicate.clear();
        heldIDs.clear();
        continue;
      }
      end = *got == Got::End;
      for (const media::Book& b : books) {
        while (!index->Ready(b)) index->Step(kIndexStep);
        heldIDs.push_back(index->HeldID(b));
        duplicate.push_back(heldIDs.back() != 0);
      }
      progress.Show(fmt::format("{}: {} books read", path, imports::FormatCount(reader->Rows())));
    }
  }
  tally.rows = reader->Rows();
  reader->TakeNotes(tally.read);
  const bool nothing = tally.rows > 0 && tally.read.refused.size() == tally.rows;

  // The second reading stores the books a batch at a time.
  bool failed = false;
  bool idsKnown = true;
  if (!nothing) {
    const importer::Encoding found = reader->TextEncoding();
    reader.reset();
    if (auto rewound = file->Rewind(); !rewound) {
      progress.Clear();
      Complain(rewound.error().Message());
      return false;
    }
    auto again = importer::BookReader::Open(
        *file, found == importer::Encoding::Windows1252 ? std::optional(found) : std::nullopt);
    if (!again) {
      progress.Clear();
      Complain(importer::NamedRefusal(path, again.error()).Message());
      return false;
    }
    reader = std::move(*again);
    const imports::GivenFlags given = imports::FlagsGiven(*reader);
    std::vector<media::Book> books;
    std::vector<std::int64_t> lines;
    // The file's batches and its updates are one change, for the history and for u.
    db.OpenGroup(changelog::ChangeKind::Import, std::filesystem::path(path).filename().string());
    for (bool end = false; !end;) {
      if (gStop) {
        tally.cancelled = true;
        break;
      }
      books.clear();
      lines.clear();
      const std::size_t first = reader->Rows();
      const auto got = reader->Next(books, lines, kBatchRows);
      if (!got || *got == Got::Again) {
        progress.Clear();
        Complain(got ? fmt::format("{}: the file changed while it was imported", path)
                     : fmt::format("{}: {}", path, got.error().Message()));
        failed = true;
        break;
      }
      end = *got == Got::End;
      if (duplicates == Duplicates::Skip) {
        tally.skipped += imports::DropHeld(books, lines, first, duplicate);
      }
      imports::Updates updates;
      if (duplicates == Duplicates::Update) {
        imports::TakeUpdates(
            books, lines, first, heldIDs, [&held](std::int64_t id) { return held.Find(id); }, given,
            updates);
      }
      database::BatchResult updated;
      Status status;
      if (!updates.changes.empty())
        status = imports::UpdateBatch(db, updates.changes, updated, gStop);
      tally.updated += updated.stored;
      for (const auto& [i, err] : updated.refused)
        tally.refused.emplace_back(updates.lines[i], err);
      if (updated.cancelled) tally.cancelled = true;
      if (!status || updated.cancelled) {
        // Which were saved is not known here: the books are read again at the end.
        idsKnown = false;
      } else {
        std::size_t r = 0;
        for (std::size_t i = 0; i < updates.changes.size(); ++i) {
          if (r < updated.refused.size() && updated.refused[r].first == i) {
            ++r;
            continue;
          }
          held.Update(updates.changes[i].second);
        }
      }
      database::BatchResult result;
      if (status && !updated.cancelled) status = imports::StoreBatch(db, books, result, gStop);
      tally.stored += result.stored;
      for (const auto& [i, err] : result.refused) tally.refused.emplace_back(lines[i], err);
      if (result.cancelled) tally.cancelled = true;
      if (!result.idsKnown) idsKnown = false;
      if (idsKnown && result.stored > 0) {
        imports::KeepStored(books, result);
        held.Add(std::move(books));
        books = {};
      }
      progress.Show(fmt::format(
          "{}: {} of {} books read, {} stored", path, imports::FormatCount(reader->Rows()),
          imports::FormatCount(tally.rows), imports::FormatCount(tally.stored)));
      if (!status) {
        progress.Clear();
        Complain(status.error().Message());
        failed = true;
        break;
      }
      if (result.cancelled || updated.cancelled) break;
    }
    db.CloseGroup();
  }
  tally.dialect = std::string(reader->Dialect());
  tally.encoding = reader->TextEncoding();
  tally.badCheckDigits = reader->BadCheckDigits();
  if (!idsKnown) {
    // The server numbered the rows in a way the batch cannot tell: read them back.
    auto all = db.GetAllBooks();
    if (all) {
      held.Replace(std::move(*all));
    } else {
      Complain(all.error().Message());
      failed = true;
    }
  }
  progress.Clear();
  Say(STDOUT_FILENO, imports::Summary(tally) + "\n");
  for (const std::string& line : imports::RefusedLines(tally)) {
    Say(STDERR_FILENO, fmt::format("{}: {}\n", path, line));
  }
  return !failed && !tally.cancelled && tally.Refused() == 0;
}

int RunImport(const ImportCommand& c) {
  const auto db = OpenStore();
  if (!db) return 1;
  auto books = db->GetAllBooks();
  if (!books) {
    Complain(books.error().Message());
    return 1;
  }
  Held held(std::move(*books));
  struct sigaction on {};
  on.sa_handler = OnInterrupt;
  sigemptyset(&on.sa_mask);
  on.sa_flags = SA_RESTART;
  sigaction(SIGINT, &on, nullptr);
  Progress progress;
  bool ok = true;
  for (const std::string& path : c.files) {
    if (gStop) break;
    ok = ImportFile(path, c.duplicates, *db, held, progress) && ok;
  }
  return ok && !gStop ? 0 : 1;
}

}  // namespace

database::ConnectOptions ConnectOptionsOf(const config::ConnectionSettings& s) {
  database::ConnectOptions o;
  o.tlsCA = s.tlsCA;
  o.timeout = std::chrono::seconds(s.timeoutSeconds);
  o.tls = s.tls;
  return o;
}

int Main(std::span<const std::string_view> args) {
  const auto command = ParseArguments(args);
  if (!command) {
    Complain(command.error().Message());
    return 2;
  }
  return std::visit(
      [](const auto& c) -> int {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, FullScreen>) {
          return 2;  // the caller runs the screen for no argument
        } else if constexpr (std::is_same_v<C, ShowHelp>) {
          Say(STDOUT_FILENO, UsageText());
          return 0;
        } else if constexpr (std::is_same_v<C, ShowVersion>) {
          Say(STDOUT_FILENO, "tomekit " TOMEKIT_VERSION "\n");
          return 0;
        } else if constexpr (std::is_same_v<C, ExportCommand>) {
          return RunExport(c);
        } else if constexpr (std::is_same_v<C, ListCommand>) {
          return RunList(c);
        } else if constexpr (std::is_same_v<C, StatsCommand>) {
          return RunStats(c);
        } else {
          return RunImport(c);
        }
      },
      *command);
}

}  // namespace tomekit::cli
