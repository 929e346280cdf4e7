// The import: read the file, ask about the books already held, store the rest in batches, add
// them to the collection, and say what happened.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/events.h"
#include "app/main_loop.h"
#include "collection/duplicates.h"
#include "importer/csv.h"
#include "importer/text_stream.h"

namespace tomekit::app {

namespace {

namespace key = term::key;

// Looking at the clock for every book would cost more than reading a short one.
constexpr std::size_t kReadProgressEvery = 64;
// The refused rows the error popup names; the log file has all of them.
constexpr std::size_t kRefusedShown = 3;

bool IsCancelKey(const Event& ev) {
  const auto* k = std::get_if<term::KeyEvent>(&ev);
  return k != nullptr && (k->Key() == key::Escape || k->Rune() == U'\x03');
}

bool IsResize(const Event& ev) {
  return std::holds_alternative<term::ResizeEvent>(ev);
}

std::string BaseName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

}  // namespace

// Redraws the import popup with a progress line while an import runs long enough for the user to
// wonder, at most every `every`; a resize meanwhile lays the screen out again. Keys typed
// meanwhile stay queued for the next turn, but for the key that cancels the import.
class App::ImportProgress {
 public:
  ImportProgress(App& app, ImportProgressTiming timing)
      : app_(app), timing_(timing), start_(Clock::now()) {}
  ImportProgress(const ImportProgress&) = delete;
  ImportProgress& operator=(const ImportProgress&) = delete;
  // The line belongs to the running import only.
  ~ImportProgress() { app_.tree_.importProgress->SetVisible(false); }

  // Shows text (made only when it is drawn); false once the user asked to stop.
  template <class Text>
  bool Show(const Text& text) {
    // A signal must end or stop the program promptly even while the loop does not poll.
    app_.screen_.TakeSignals();
    const auto now = Clock::now();
    if (now - start_ < timing_.quiet) return !cancelled_;
    if (drawn_ && now - last_ < timing_.every) return !cancelled_;
    drawn_ = true;
    last_ = now;
    Screen& screen = app_.screen_;
    if (screen.TakeFirst(IsCancelKey)) cancelled_ = true;
    while (screen.TakeFirst(IsResize)) app_.resize();
    app_.tree_.importProgress->SetText(text());
    app_.tree_.importProgress->SetVisible(true);
    DrawFrame(screen, app_.tree_);
    return !cancelled_;
  }
  [[nodiscard]] bool Cancelled() const { return cancelled_; }

 private:
  using Clock = std::chrono::steady_clock;

  App& app_;
  const ImportProgressTiming timing_;
  const Clock::time_point start_;
  Clock::time_point last_;
  bool drawn_ = false;
  bool cancelled_ = false;
};

bool App::attemptImport(const EventAttemptImport& ev) {
  // The row that listed the names a path could be completed with shows the progress now.
  tree_.completions->SetVisible(false);
  ImportProgress progress(*this, importTiming_);
  PendingImport pending;
  pending.path = ev.Filename();
  {
    auto read = importer::ReadBookFile(ev.Filename(), [&](std::size_t n) {
      if (n % kReadProgressEvery == 0)
        progress.Show([&] { return fmt::format("{} books read", FormatCount(n)); });
    });
    if (!read) {
      screen_.PostEvent(NewEventError(read.error()));
      return false;
    }
    pending.books = std::move(read->books);
    pending.lines = std::move(read->lines);
    pending.dialect = std::string(read->dialect);
    pending.encoding = read->encoding;
    pending.badCheckDigits = read->badCheckDigits;
    pending.readRefused = std::move(read->refused);
    pending.fileNotes = importer::FileNotes(*read);
    pending.valueNotes = importer::ValueNotes(*read);
  }  // the file is closed as soon as it has been read
  pending.read = pending.books.size() + pending.readRefused.size();
  if (progress.Cancelled()) {
    finishImport(pending, {}, true);
    return true;
  }

  pending.duplicate = collection::HeldAlready(GetCollection(state_), pending.books);
  const auto duplicates = static_cast<std::size_t>(std::ranges::count(pending.duplicate, true));
  if (duplicates == 0) {
    storeImport(std::move(pending), false);
    return true;
  }
  pendingImport_ = std::move(pending);
  AskQuestion(
      tree_, screen_.GetSize(), "import",
      fmt::format("{} of {} books are already in your collection", FormatCount(duplicates),
                  FormatCount(pendingImport_->books.size())),
      {{"(s)kip them", "(s)", 0}, {"(a)dd anyway", "(a)", 0}, {"(esc) cancel", "(esc)", 0}});
  SetUIState(state_, IN_DUPLICATES);
  return true;
}

void App::SkipDuplicates() {
  answerDuplicates(true);
}

void App::AddDuplicates() {
  answerDuplicates(false);
}

void App::CancelDuplicates() {
  tree_.questionPopup->SetVisible(false);
  pendingImport_.reset();
  SetUIState(state_, IN_IMPORT);
}

void App::answerDuplicates(bool skip) {
  tree_.questionPopup->SetVisible(false);
  if (!pendingImport_) return;
  PendingImport pending = std::move(*pendingImport_);
  pendingImport_.reset();
  SetUIState(state_, IN_IMPORT);
  storeImport(std::move(pending), skip);
}

void App::storeImport(PendingImport pending, bool skipDuplicates) {
  ImportProgress progress(*this, importTiming_);
  if (skipDuplicates) {
    // Kept in file order, each with its line.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending.books.size(); ++i) {
      if (pending.duplicate[i]) continue;
      if (kept != i) {
        pending.books[kept] = std::move(pending.books[i]);
        pending.lines[kept] = pending.lines[i];
      }
      ++kept;
    }
    pending.skipped = pending.books.size() - kept;
    pending.books.resize(kept);
    pending.lines.resize(kept);
  }
  database::BatchResult result;
  const std::size_t total = pending.books.size();
  const Status stored = store_.AddBooks(pending.books, result, [&](std::size_t /*handled*/) {
    return progress.Show([&] {
      return fmt::format("{} books read, {} of {} stored, {} refused", FormatCount(pending.read),
                         FormatCount(result.stored), FormatCount(total),
                         FormatCount(result.refused.size() + pending.readRefused.size()));
    });
  });
  if (!stored) screen_.PostEvent(NewEventError(stored.error()));

  progress.Show([&] { return fmt::format("listing {} books", FormatCount(result.stored)); });
  if (result.idsKnown) {
    std::vector<media::Book> added;
    added.reserve(result.stored);
    for (std::size_t i = 0; i < pending.books.size(); ++i) {
      if (result.ids[i] == 0) continue;
      added.push_back(std::move(pending.books[i]));
      added.back().ID = result.ids[i];
    }
    GetCollection(state_).AddAll(std::move(added));
  } else if (auto all = store_.GetAllBooks(); all) {
    // The server numbered the rows in a way the batch cannot tell: read them back.
    SetCollection(state_, std::make_shared<collection::Collection>(std::move(*all)));
  } else {
    screen_.PostEvent(NewEventError(all.error()));
  }
  finishImport(pending, result, result.cancelled || progress.Cancelled());
}

void App::finishImport(const PendingImport& pending, const database::BatchResult& result,
                       bool cancelled) {
  screen_.PostEvent(NewEventCloseImport());
  SetUIState(state_, IN_MENU);
  // Where the books came from when it is not a file of tomekit's own.
  std::string from;
  if (!pending.dialect.empty() && pending.dialect != "tomekit") from = pending.dialect;
  if (pending.encoding != importer::Encoding::UTF8) {
    from += fmt::format("{}{}", from.empty() ? "" : ", ", importer::EncodingName(pending.encoding));
  }
  for (const std::string& note : pending.fileNotes) from += (from.empty() ? "" : ", ") + note;
  std::string summary = fmt::format("{}{}: {} read, {} stored", BaseName(pending.path),
                                    from.empty() ? "" : " (" + from + ")",
                                    FormatCount(pending.read), FormatCount(result.stored));
  if (pending.skipped > 0) summary += fmt::format(", {} skipped", FormatCount(pending.skipped));
  const std::size_t refused = result.refused.size() + pending.readRefused.size();
  if (refused > 0) summary += fmt::format(", {} refused", FormatCount(refused));
  if (pending.badCheckDigits > 0) {
    summary +=
        fmt::format(", {} ISBN{} with a wrong check digit", FormatCount(pending.badCheckDigits),
                    pending.badCheckDigits == 1 ? "" : "s");
  }
  for (const std::string& note : pending.valueNotes) summary += ", " + note;
  if (cancelled) summary += ", cancelled";
  ShowStatus(tree_, summary);
  if (refused == 0) return;

  // Reported once: the first few in the popup, all of them in a log file beside the books; the
  // reader's and the server's in the order of their lines.
  std::vector<std::pair<std::int64_t, std::string>> byLine;
  byLine.reserve(refused);
  for (const auto& [index, err] : result.refused)
    byLine.emplace_back(pending.lines[index], err.Message());
  for (const importer::RefusedRow& row : pending.readRefused)
    byLine.emplace_back(row.line, row.reason);
  std::ranges::stable_sort(byLine, {}, &std::pair<std::int64_t, std::string>::first);
  std::vector<std::string> lines;
  lines.reserve(refused);
  for (const auto& [line, why] : byLine) lines.push_back(fmt::format("line {}: {}", line, why));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string logName = fmt::format("tomekit-import-{}.log", stamp);
  const std::filesystem::path logPath = std::filesystem::path(tree_.wd) / logName;
  std::string text = fmt::format("{} rows refused", FormatCount(refused));
  {
    std::ofstream log(logPath, std::ios::trunc);
    log << pending.path << "\n";
    for (const std::string& l : lines) log << l << "\n";
    log.flush();
    text += log ? fmt::format(" (all of them in {})", logName)
                : fmt::format(" (the log {} could not be written)", logPath.string());
  }
  for (std::size_t i = 0; i < lines.size() && i < kRefusedShown; ++i) text += "; " + lines[i];
  if (lines.size() > kRefusedShown) text += "; …";
  screen_.PostEvent(NewEventError(Error(text)));
}

}  // namespace tomekit::app
