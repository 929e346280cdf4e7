#include "app/handlers.h"

#include <fmt/format.h>

#include <any>
#include <chrono>
#include <string>
#include <vector>

#include "app/input.h"
#include "database/mysql.h"
#include "importer/byte_stream.h"
#include "importer/csv.h"

namespace tomekit::app {

namespace {

// Redraws the import popup with a progress line while an import runs long enough for the user to
// wonder. Keys typed meanwhile stay queued for the next turn.
class ImportProgress {
 public:
  ImportProgress(term::Screen& screen, const ScreenTree& tree, ImportProgressTiming timing)
      : screen_(screen), tree_(tree), timing_(timing), start_(Clock::now()) {}
  ImportProgress(const ImportProgress&) = delete;
  ImportProgress& operator=(const ImportProgress&) = delete;
  // The line belongs to the running import only.
  ~ImportProgress() { tree_.importProgress->SetVisible(false); }

  void Reading(std::size_t read) {
    draw([&] { return fmt::format("{} books read", read); });
  }

  void Storing(std::size_t read, std::size_t stored, std::size_t failed) {
    draw([&] {
      return fmt::format("{} books read, {} of {} stored, {} failed", read, stored, read, failed);
    });
  }

  void Reloading(std::size_t read, std::size_t stored, std::size_t failed) {
    draw([&] {
      return fmt::format("{} books read, {} stored, {} failed; reloading the collection", read,
                         stored, failed);
    });
  }

 private:
  using Clock = std::chrono::steady_clock;

  template <class Text>
  void draw(const Text& text) {
    const auto now = Clock::now();
    if (now - start_ < timing_.quiet) return;
    if (drawn_ && now - last_ < timing_.every) return;
    drawn_ = true;
    last_ = now;
    tree_.importProgress->SetText(text());
    tree_.importProgress->SetVisible(true);
    DrawFrame(screen_, tree_);
  }

  term::Screen& screen_;
  const ScreenTree& tree_;
  const ImportProgressTiming timing_;
  const Clock::time_point start_;
  Clock::time_point last_;
  bool drawn_ = false;
};

// Looking at the clock for every book would cost more than reading a short one.
constexpr std::size_t kReadProgressEvery = 64;

}  // namespace

void HandleLoadBook(const EventLoadBook& ev, State& state, const ScreenTree& tree,
                    BookIndex& index) {
  const auto books = std::any_cast<Collection>(state.Get(kCollectionKey));
  tree.activeBookDetails->SetBook(index.Find(ev.ID(), books));
}

void HandleEnterBook(State& state, const ScreenTree& tree) {
  tree.activeBook->SetStyle(ui::StyleActive);
  tree.menu->SetStyle(ui::StyleInactive);
  state.Set(kUIStateKey, IN_BOOK);
}

void HandleExitBook(State& state, const ScreenTree& tree) {
  state.Set(kUIStateKey, IN_MENU);
  tree.activeBook->SetStyle(ui::StyleInactive);
  tree.menu->SetStyle(ui::StyleActive);
}

void HandleOpenImport(State& state, const ScreenTree& tree) {
  state.Set(kUIStateKey, IN_IMPORT);
  tree.menu->SetStyle(ui::StyleInactive);
  tree.popup->SetVisible(true);
  PlaceImportPopup(tree, term::Size{tree.container->W(), tree.container->H()});
}

void HandleCloseImport(term::Screen& screen, State& state, const ScreenTree& tree) {
  state.Set(kUIStateKey, IN_MENU);
  screen.HideCursor();
  tree.menu->SetStyle(ui::StyleActive);
  tree.popup->SetVisible(false);
}

bool HandleAttemptImport(const EventAttemptImport& ev, term::Screen& screen, State& state,
                         database::MySQL& store, const ScreenTree& tree,
                         ImportProgressTiming timing) {
  ImportProgress progress(screen, tree, timing);
  std::vector<media::Book> books;
  {
    auto file = importer::FileStream::Open(ev.Filename());
    if (!file) {
      screen.PostEvent(NewEventError(file.error()));
      return false;
    }
    const Status read = importer::CSVToBooks(*file, books, [&progress](std::size_t n) {
      if (n % kReadProgressEvery == 0) progress.Reading(n);
    });
    if (!read) {
      screen.PostEvent(NewEventError(read.error()));
      return false;
    }
  }  // the file is closed as soon as it has been read

  std::size_t stored = 0;
  std::size_t failed = 0;
  for (const media::Book& b : books) {
    if (const Status added = store.AddBook(b); added) {
      ++stored;
    } else {
      ++failed;
      screen.PostEvent(NewEventError(added.error()));
    }
    progress.Storing(books.size(), stored, failed);
  }
  screen.PostEvent(NewEventCloseImport());

  progress.Reloading(books.size(), stored, failed);
  std::vector<media::Book>().swap(books);  // the reload may be as large again
  auto reloaded = store.GetAllBooks();
  if (reloaded) {
    state.Set(kCollectionKey,
              Collection(std::make_shared<const std::vector<media::Book>>(std::move(*reloaded))));
  } else {
    // The books are stored; keep showing the collection we have rather than an empty one.
    screen.PostEvent(NewEventError(reloaded.error()));
  }
  state.Set(kUIStateKey, IN_MENU);
  return true;
}

void HandleError(const EventError& ev, term::Screen& screen, const ScreenTree& tree) {
  tree.errorMessage->SetText(ev.Err().Message());
  PlaceErrorPopup(tree, screen.GetSize());
  tree.errorPopup->SetVisible(true);
}

}  // namespace tomekit::app
