#include "app/screen_tree.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "term/text.h"

namespace tomekit::app {

namespace {

constexpr std::string_view kErrorTitle = "error";
constexpr std::string_view kErrorHint = "⏎ close";

}  // namespace

std::vector<std::string> MenuHints() {
  return {"˄˅ select", "⏎ edit",  "(n)ew",  "(d)elete", "(i)mport",
          "(q)uit",    "(/)find", "(s)ort", "(?)help"};
}

namespace {

// Draws text from column x of row y in at most width cells; a text that does not fit ends in "…".
void putClipped(term::Screen& screen, std::int64_t x, std::int64_t y, std::int64_t width,
                std::string_view text, term::Style style) {
  if (width <= 0) return;
  const auto glyphs = term::Glyphs(text);
  std::int64_t total = 0;
  for (const term::Glyph& g : glyphs) total += g.width;
  std::int64_t room = total <= width ? width : width - 1;
  std::int64_t col = x;
  for (const term::Glyph& g : glyphs) {
    if (col + g.width > x + room) break;
    screen.SetContent(col, y, g.ch, g.combining, style);
    col += g.width;
  }
  if (total > width) screen.SetContent(col, y, U'\u2026', style);
}

}  // namespace

std::string CountOf(std::size_t shown, std::size_t total) {
  const auto grouped = [](std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
      out.push_back(digits[i]);
    }
    return out;
  };
  return grouped(shown) + " of " + grouped(total);
}

ListPane::ListPane(std::shared_ptr<ui::List> list, std::shared_ptr<ui::EditableTextLine> field)
    : list_(std::move(list)), field_(std::move(field)) {}

void ListPane::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  layout();
}

void ListPane::layout() {
  list_->SetSize(x, y, shown_ ? std::max<std::int64_t>(h - 1, 0) : h, w);
  field_->SetSize(x + 1, y + h - 1, 1, 0);
}

void ListPane::ShowFilter(bool open, std::string text, std::string count) {
  shown_ = true;
  open_ = open;
  text_ = std::move(text);
  count_ = std::move(count);
  layout();
}

void ListPane::HideFilter() {
  shown_ = false;
  open_ = false;
  layout();
}

void ListPane::Draw(term::Screen& screen) {
  if (!visible) return;
  list_->Draw(screen);
  if (!shown_ || h <= 0) return;
  const std::int64_t row = y + h - 1;
  // The count keeps its place on the right; the filter gets what is left before it.
  const std::int64_t countWidth = count_.empty() ? 0 : term::DisplayWidth(count_);
  const bool countFits = countWidth > 0 && countWidth + 4 <= w;
  if (countFits) putClipped(screen, x + w - countWidth, row, countWidth, count_, style);
  const std::int64_t room = countFits ? w - countWidth - 1 : w;
  screen.SetContent(x, row, U'/', style);
  if (open_) {
    field_->SetSize(x + 1, row, 1, 0);
    field_->Draw(screen);
  } else {
    putClipped(screen, x + 1, row, room - 1, text_, style);
  }
}

void TextLines::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
}

void TextLines::Draw(term::Screen& screen) {
  if (!visible || h <= 0) return;
  const auto rows = static_cast<std::size_t>(h);
  for (std::size_t i = 0; i < lines_.size() && i < rows; ++i) {
    const bool cut = lines_.size() > rows && i + 1 == rows;
    putClipped(screen, x, y + static_cast<std::int64_t>(i), w, cut ? "…" : lines_[i], style);
  }
}

std::vector<std::string> BookHints() {
  return {"˄˅ select", "⏎ edit", "(esc) close"};
}

std::vector<std::string> EditHints() {
  return {"⏎ save", "(esc) cancel"};
}

std::string WorkingDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

ScreenTree NewScreenTree(std::shared_ptr<ui::ListSource> titles, std::string wd) {
  ScreenTree t;
  t.titles = std::make_shared<ui::List>(std::move(titles), 0);
  t.filterField = ui::NewEditableTextLine("");
  t.listPane = std::make_shared<ListPane>(t.titles, t.filterField);
  // The list's window is the box's inside: one row below the top edge, ending above the bottom
  // edge, two columns in from the left edge and ending before the right one.
  t.menu = ui::NewBox(
      "tomekit", MenuHints(),
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, t.listPane}},
      ui::StyleActive, false);
  t.activeBookDetails = ui::NewBookDetails(std::make_shared<const media::Book>());
  t.activeBook = ui::NewBox("book", BookHints(),
                            {ui::Content{ui::Offsets{.Top = 1, .Left = 2}, t.activeBookDetails}},
                            ui::StyleInactive, false);
  t.container = ui::NewContainer({ui::Content{ui::Offsets{.Percent = 1}, t.menu},
                                  ui::Content{ui::Offsets{.Percent = 2}, t.activeBook}},
                                 ui::LayoutHorizontalPercent);
  t.wd = std::move(wd);
  t.fileSelector = ui::NewEditableTextLine(t.wd);
  t.fileSelector->ResetCursor(false);
  t.fileSelector->SetStyle(ui::StyleActive.Underline());
  t.importProgress = ui::NewEditableTextLine("");
  t.importProgress->SetCursorVisible(false);  // the cursor stays in the path line
  t.importProgress->SetVisible(false);
  t.popup = ui::NewBox("import csv file", {"⏎ submit", "(esc)close"},
                       {ui::Content{ui::Offsets{.Top = 2, .Left = 2}, t.fileSelector},
                        ui::Content{ui::Offsets{.Top = 3, .Left = 2}, t.importProgress}},
                       ui::StyleActive, false);
  t.popup->SetVisible(false);
  t.errorMessage = ui::NewEditableTextLine("");
  t.errorPopup = ui::NewBox(std::string(kErrorTitle), {std::string(kErrorHint)},
                            {ui::Content{ui::Offsets{.Top = 1, .Left = 1}, t.errorMessage}},
                            ui::StyleActive.Foreground(term::Color::Red).Bold(), false);
  t.errorPopup->SetVisible(false);
  t.deleteQuestion = ui::NewEditableTextLine("");
  t.deleteQuestion->SetCursorVisible(false);
  t.deletePopup = ui::NewBox("delete", {"(y)es", "(n)o"},
                             {ui::Content{ui::Offsets{.Top = 1, .Left = 1}, t.deleteQuestion}},
                             ui::StyleActive.Bold(), false);
  t.deletePopup->SetVisible(false);
  t.helpText = std::make_shared<TextLines>();
  t.helpPopup = ui::NewBox(
      "keys", {"any key closes"},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 4}, t.helpText}},
      ui::StyleActive.Bold(), true);
  t.helpPopup->SetVisible(false);
  return t;
}

void DrawFrame(term::Screen& screen, const ScreenTree& tree) {
  tree.container->Draw(screen);
  tree.popup->Draw(screen);
  tree.deletePopup->Draw(screen);
  tree.helpPopup->Draw(screen);
  tree.errorPopup->Draw(screen);
  screen.Show();
}

namespace {

// Centred, three rows high, as wide as the message with its frame and margins, at least as wide
// as the title and key hint and at most the screen.
void placeCentered(ui::Box& box, std::string_view message, std::string_view title,
                   std::string_view hint, term::Size screen) {
  // The frame, the message at Left 1, and one cell after it for the cursor and one for the right
  // edge. A title or key hint sits between the corners when the box is its length + 5 wide.
  const std::int64_t text = term::DisplayWidth(message);
  const std::int64_t least = std::max(term::DisplayWidth(title), term::DisplayWidth(hint)) + 5;
  const std::int64_t w = std::min(std::max(text + 3, least), screen.width);
  constexpr std::int64_t h = 3;
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  box.SetSize(x, y, h, w);
}

}  // namespace

void PlaceErrorPopup(const ScreenTree& tree, term::Size screen) {
  placeCentered(*tree.errorPopup, tree.errorMessage->Text(), kErrorTitle, kErrorHint, screen);
}

void PlaceDeletePopup(const ScreenTree& tree, term::Size screen) {
  placeCentered(*tree.deletePopup, tree.deleteQuestion->Text(), "delete", "(y)es (n)o", screen);
}

void PlaceHelpPopup(const ScreenTree& tree, term::Size screen) {
  std::int64_t widest = term::DisplayWidth("any key closes") + 1;
  for (const std::string& line : tree.helpText->Lines())
    widest = std::max(widest, term::DisplayWidth(line));
  // The frame and a blank column on either side of the lines.
  const std::int64_t w = std::min(widest + 4, screen.width);
  const std::int64_t h =
      std::min(static_cast<std::int64_t>(tree.helpText->Lines().size()) + 2, screen.height);
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  tree.helpPopup->SetSize(x, y, h, w);
}

void PlaceImportPopup(const ScreenTree& tree, term::Size screen) {
  // Its place of old where the screen has room; narrower where it has not, with a column of margin
  // on the right; on a narrow screen it moves left too, to a column of margin on either side.
  constexpr std::int64_t kNarrowest = 40;
  std::int64_t x = kPopupX;
  std::int64_t w = std::min(kPopupW, screen.width - x - 1);
  if (w < kNarrowest) {
    x = std::min<std::int64_t>(1, screen.width);
    w = std::min(kPopupW, screen.width - 2);
  }
  w = std::max<std::int64_t>(w, 0);
  const std::int64_t y = std::min(kPopupY, std::max<std::int64_t>(screen.height - kPopupH, 0));
  tree.popup->SetSize(x, y, std::min(kPopupH, screen.height), w);
}

}  // namespace tomekit::app
