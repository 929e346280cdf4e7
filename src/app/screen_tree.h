#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/book.h"
#include "term/screen.h"
#include "ui/book_details.h"
#include "ui/box.h"
#include "ui/editable_text_line.h"
#include "ui/list.h"
#include "ui/paragraph.h"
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
  std::shared_ptr<ui::Paragraph> errorMessage;
  std::shared_ptr<ui::Box> errorPopup;
  // The progress of a long import, in the import popup on the row below the path; visible only
  // while an import runs.
  std::shared_ptr<ui::EditableTextLine> importProgress;
  // The candidates of a path's completion, on the same row as the progress; hidden until shown.
  std::shared_ptr<ui::Paragraph> completions;
  // How focus and selection look on this screen (see ui::PaletteFor).
  ui::Palette palette;
};

// The key hints of the list, the book pane and the import popup, with their short forms and
// priorities: at 80x24 the list shows how to import and quit.
std::vector<ui::Hint> ListHints();
std::vector<ui::Hint> BookHints();
std::vector<ui::Hint> ImportHints();

// One item per book, in the collection's order: Key the ID, Value the title.
std::vector<ui::ListKeyValue> Titles(const std::vector<media::Book>& books);

// The process's working directory, or the empty text when it cannot be read.
std::string WorkingDirectory();

ScreenTree NewScreenTree(const std::vector<media::Book>& books, std::string wd,
                         ui::Palette palette = ui::PaletteFor(true));

// Draws the panes, then the import popup, then the error popup, and shows the frame.
void DrawFrame(term::Screen& screen, const ScreenTree& tree);

// The error popup's size follows its text: centred, as wide as the text's widest line with its
// frame and margins (at least as wide as its title and key hint, at most the screen), and as high
// as the text wrapped at that width needs, up to the screen's height (the text's last row then
// ends with "…").
void PlaceErrorPopup(const ScreenTree& tree, term::Size screen);

// The import popup at its place (below) where the screen has room; on a smaller screen it
// shrinks to it, a column free on either side, so that its frame is always whole.
void PlaceImportPopup(const ScreenTree& tree, term::Size screen);

// Tab in the import popup's path line: completes the file or directory name before the cursor
// (see complete::CompletePath; "~" is `home`). When nothing more can be completed and
// listCandidates is set (a second Tab in a row), the names that match are shown on the popup's
// free row; any completion hides them again. True when the line changed.
bool CompleteInPath(const ScreenTree& tree, std::string_view home, bool listCandidates);

// Rows and columns of the import popup where the screen has room for it.
inline constexpr std::int64_t kPopupX = 6;
inline constexpr std::int64_t kPopupY = 3;
inline constexpr std::int64_t kPopupH = 5;
inline constexpr std::int64_t kPopupW = 80;

}  // namespace tomekit::app
