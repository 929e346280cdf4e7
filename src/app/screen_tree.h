#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/book.h"
#include "term/screen.h"
#include "ui/book_details.h"
#include "ui/box.h"
#include "ui/editable_text_line.h"
#include "ui/list.h"
#include "ui/ui.h"

namespace tomekit::app {

// The widgets of the screen, built once. The container holds the two panes; the two popups lie
// outside it and the main loop draws them after it.
struct ScreenTree {
  std::shared_ptr<ui::List> titles;  // the list of titles, inside menu
  std::shared_ptr<ui::Box> menu;
  std::shared_ptr<ui::BookDetails> activeBookDetails;
  std::shared_ptr<ui::Box> activeBook;
  std::shared_ptr<ui::Container> container;
  std::string wd;  // the working directory as read when the tree was built
  std::shared_ptr<ui::EditableTextLine> fileSelector;
  std::shared_ptr<ui::Box> popup;
  std::shared_ptr<ui::EditableTextLine> errorMessage;
  std::shared_ptr<ui::Box> errorPopup;
  // The progress of a long import, in the import popup on the row below the path; visible only
  // while an import runs.
  std::shared_ptr<ui::EditableTextLine> importProgress;
};

// One item per book, in the collection's order: Key the ID, Value the title.
std::vector<ui::ListKeyValue> Titles(const std::vector<media::Book>& books);

// The process's working directory, or the empty text when it cannot be read.
std::string WorkingDirectory();

ScreenTree NewScreenTree(const std::vector<media::Book>& books, std::string wd);

// Draws the panes, then the import popup, then the error popup, and shows the frame.
void DrawFrame(term::Screen& screen, const ScreenTree& tree);

// The error popup's size follows its text: centred, three rows high, as wide as the text with
// its frame and margins, at least as wide as its title and key hint and at most the screen.
void PlaceErrorPopup(const ScreenTree& tree, term::Size screen);

// Rows and columns of the import popup, which opens at a fixed place whatever the screen's size.
inline constexpr std::int64_t kPopupX = 6;
inline constexpr std::int64_t kPopupY = 3;
inline constexpr std::int64_t kPopupH = 5;
inline constexpr std::int64_t kPopupW = 80;

}  // namespace tomekit::app
