#pragma once

// Shared by the application's tests and the flow tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/events.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "database/store.h"
#include "media/book.h"
#include "term/event.h"
#include "term/forwarding_screen.h"
#include "term/memory_screen.h"

namespace tomekit::app::test_support {

// Books with IDs first, first + 1, ... and titles "Book <ID>".
inline std::vector<media::Book> MakeBooks(std::size_t n, std::int64_t first = 1) {
  std::vector<media::Book> books(n);
  for (std::size_t i = 0; i < n; ++i) {
    books[i].ID = first + static_cast<std::int64_t>(i);
    books[i].Title = "Book " + std::to_string(books[i].ID);
  }
  return books;
}

inline Collection Share(std::vector<media::Book> books) {
  return std::make_shared<collection::Collection>(std::move(books));
}

// An event as a short text, so that tests can compare what was posted.
inline std::string Describe(const Event& ev) {
  if (const auto* e = EventAs<EventLoadBook>(ev))
    return "LoadBook(" + std::to_string(e->ID()) + ")";
  if (EventAs<EventEnterBook>(ev) != nullptr) return "EnterBook";
  if (EventAs<EventExitBook>(ev) != nullptr) return "ExitBook";
  if (EventAs<EventOpenImport>(ev) != nullptr) return "OpenImport";
  if (EventAs<EventCloseImport>(ev) != nullptr) return "CloseImport";
  if (const auto* e = EventAs<EventAttemptImport>(ev))
    return "AttemptImport(" + e->Filename() + ")";
  if (EventAs<EventOpenExport>(ev) != nullptr) return "OpenExport";
  if (EventAs<EventCloseExport>(ev) != nullptr) return "CloseExport";
  if (EventAs<EventOpenHelp>(ev) != nullptr) return "OpenHelp";
  if (EventAs<EventCloseHelp>(ev) != nullptr) return "CloseHelp";
  if (const auto* e = EventAs<EventAsk>(ev)) return "Ask(" + e->Text() + ")";
  if (EventAs<EventCloseQuestion>(ev) != nullptr) return "CloseQuestion";
  if (EventAs<EventQuit>(ev) != nullptr) return "Quit";
  if (const auto* e = EventAs<EventError>(ev)) return "Error(" + e->Err().Message() + ")";
  if (EventAs<term::KeyEvent>(ev) != nullptr) return "Key";
  if (EventAs<term::ResizeEvent>(ev) != nullptr) return "Resize";
  return "event " + std::to_string(ev.index());
}

// Takes every queued event off the screen, described.
inline std::vector<std::string> TakeQueued(term::MemoryScreen<Event>& screen) {
  std::vector<std::string> out;
  while (auto ev = screen.PollEvent()) out.push_back(Describe(*ev));
  return out;
}

// The in-memory screen itself, or the one a test's screen forwards to.
inline term::MemoryScreen<Event>& MemoryOf(term::MemoryScreen<Event>& s) {
  return s;
}
inline term::MemoryScreen<Event>& MemoryOf(term::ForwardingScreen<Event>& s) {
  return s.inner;
}

// The program as start-up makes it, for the flow tests: a screen (in memory, or a test's own
// around it), the state, a store (in memory unless the test gives one) and the app over them,
// with ways to type keys, settle the queue and read the screen.
template <class S = term::MemoryScreen<Event>>
class AppHarness {
 public:
  explicit AppHarness(std::int64_t width = 80, std::int64_t height = 24)
      : screen_(std::make_unique<S>(width, height)),
        memoryStore_(std::make_unique<database::MemoryStore>()),
        store_(memoryStore_.get()) {}
  // The app lets go of the store's wait hook as it goes: it goes first.
  ~AppHarness() { app_.reset(); }
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  // The in-memory store made anew holding books, and given to the next app.
  database::MemoryStore& StoreHolding(std::vector<media::Book> books) {
    app_.reset();
    memoryStore_ = std::make_unique<database::MemoryStore>(std::move(books));
    store_ = memoryStore_.get();
    return *memoryStore_;
  }
  // The test's own store, given to the next app.
  void UseStore(database::Store& store) {
    app_.reset();
    store_ = &store;
  }
  // A new screen of this size for the next app.
  void UseScreen(std::int64_t width, std::int64_t height) {
    app_.reset();
    screen_ = std::make_unique<S>(width, height);
  }

  // A new app over the collection of these books, its first frame drawn and its queue settled.
  void Start(std::vector<media::Book> listed, std::string wd = "/home/reader") {
    Open(std::move(listed), std::move(wd));
    EXPECT_EQ(Settle(), std::nullopt);
  }
  // The same with the first frame's events still queued.
  void Open(std::vector<media::Book> listed, std::string wd = "/home/reader") {
    app_.reset();
    SetCollection(state, std::make_shared<collection::Collection>(std::move(listed)));
    app_ = std::make_unique<App>(*screen_, state, *store_, std::move(wd));
    app_->FirstFrame();
  }
  // The same over what the store holds, as start-up reads it.
  void StartFromStore(std::string wd = "/home/reader") {
    app_.reset();
    auto books = store_->GetAllBooks();
    ASSERT_TRUE(books.has_value()) << books.error().Message();
    Start(std::move(*books), std::move(wd));
  }

  // Runs turns while events wait or an import runs, as the loop would; the end of the loop if one
  // came.
  std::optional<LoopEnd> Settle() {
    while (Memory().Pending() > 0 || app_->Importing()) {
      if (auto end = app_->Turn()) return end;
    }
    return std::nullopt;
  }
  // A key typed, and the turns it makes; none of them ends the loop.
  void Press(int code, char32_t rune = 0) {
    Memory().InjectKey(code, rune);
    EXPECT_EQ(Settle(), std::nullopt);
  }
  // The characters typed together, then the turns they make.
  void Type(std::u32string_view text) {
    for (const char32_t c : text) Memory().InjectKey(term::key::Rune, c);
    EXPECT_EQ(Settle(), std::nullopt);
  }

  [[nodiscard]] S& Screen() { return *screen_; }
  [[nodiscard]] term::MemoryScreen<Event>& Memory() { return MemoryOf(*screen_); }
  [[nodiscard]] App& Application() { return *app_; }
  [[nodiscard]] bool Started() const { return app_ != nullptr; }
  [[nodiscard]] const ScreenTree& Tree() const { return app_->Tree(); }
  [[nodiscard]] database::MemoryStore& MemoryStore() { return *memoryStore_; }
  [[nodiscard]] UIState UI() const { return GetUIState(state); }
  [[nodiscard]] std::string Row(std::int64_t y) { return Memory().Row(y); }
  [[nodiscard]] std::string Picture() { return Memory().ToString(); }
  // The text of the error shown, or the empty text.
  [[nodiscard]] std::string ErrorShown() const {
    return Tree().errorPopup->Visible() ? Tree().errorMessage->Text() : "";
  }
  // The titles listed, top to bottom.
  [[nodiscard]] std::vector<std::string> Listed() {
    std::vector<std::string> out;
    const collection::Collection& c = GetCollection(state);
    for (std::size_t i = 0; i < c.ShownCount(); ++i) out.push_back(std::string(c.ShownTitle(i)));
    return out;
  }
  // The titles the in-memory store holds, in its order.
  [[nodiscard]] std::vector<std::string> Stored() const {
    std::vector<std::string> out;
    for (const media::Book& b : memoryStore_->Books()) out.push_back(b.Title);
    return out;
  }

  State state;

 private:
  std::unique_ptr<S> screen_;
  std::unique_ptr<database::MemoryStore> memoryStore_;
  database::Store* store_;
  std::unique_ptr<App> app_;
};

}  // namespace tomekit::app::test_support
