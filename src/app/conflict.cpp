// A save that meets another instance's change of the same field asks which value stays; a delete
// of a book changed since it was shown asks again.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/main_loop.h"
#include "database/store.h"
#include "media/fields.h"
#include "term/text.h"

namespace tomekit::app {

namespace {

// A value as the question quotes it: on one line, cut with "…" past width columns.
std::string Quoted(std::string_view value, std::int64_t width) {
  std::string out;
  std::int64_t used = 0;
  const std::vector<term::Glyph> glyphs = term::Glyphs(value);
  std::int64_t all = 0;
  for (const term::Glyph& g : glyphs) all += g.width;
  for (const term::Glyph& g : glyphs) {
    if (all > width && used + g.width > width - 1) {
      out += "…";
      break;
    }
    used += g.width;
    // Line breaks and tabs read as blanks on the question's one line.
    const char32_t c = g.ch < 0x20 || (g.ch >= 0x2400 && g.ch < 0x2421) ? U' ' : g.ch;
    std::u32string one(1, c);
    one += g.combining;
    out += term::EncodeUTF8(one);
  }
  return out;
}

}  // namespace

void App::askConflict(const media::Field& f, const media::Book& before, const media::Book& mine) {
  const auto read = store_.GetBook(mine.ID);
  if (!read) return error(read.error());
  collection::Collection& c = GetCollection(state_);
  if (!*read) {
    // Deleted elsewhere meanwhile: nothing to save it over.
    noteSelection();
    c.Remove(mine.ID);
    if (rowOpen()) CancelRow();
    if (GetUIState(state_) == IN_BOOK) ExitBook();
    refreshList();
    return error(
        Error(fmt::format("\"{}\" was deleted elsewhere: the change was not saved", before.Title)));
  }
  const media::Book& theirs = **read;
  // The first field of the edit that the other instance changed; the row saved when none is left
  // (it was changed back meanwhile).
  const media::Field* named = &f;
  for (const media::Field& g : media::kFields) {
    if (database::FieldChanged(before, mine, g) && !media::SameValue(theirs, before, g)) {
      named = &g;
      break;
    }
  }
  conflict_ = Conflict{
      .before = before, .mine = mine, .theirs = theirs, .field = named, .from = GetUIState(state_)};
  const std::int64_t width = std::max<std::int64_t>((screen_.GetSize().width - 40) / 2, 12);
  const std::string text =
      fmt::format("{} was changed elsewhere to \"{}\"; yours: \"{}\"", named->label,
                  Quoted(media::EditValue(theirs, *named), width),
                  Quoted(media::EditValue(mine, *named), width));
  AskQuestion(tree_, screen_.GetSize(), "conflict", text,
              {{"(k)eep mine", "(k)", 0},
               {"(t)ake theirs", "(t)", 0},
               {"(esc) back to editing", "(esc)", 0}});
  tree_.menu->SetStyle(tree_.palette.inactive);
  SetUIState(state_, IN_CONFLICT);
}

void App::closeConflict() {
  tree_.questionPopup->SetVisible(false);
  const UIState from = conflict_ ? conflict_->from : IN_MENU;
  if (from == IN_MENU) tree_.menu->SetStyle(tree_.palette.active);
  SetUIState(state_, from);
}

void App::KeepMine() {
  if (!conflict_) return closeConflict();
  const Conflict asked = *conflict_;
  // Their book with the fields of my edit: their change of the other fields stays.
  media::Book mine = asked.theirs;
  for (const media::Field& g : media::kFields) {
    if (database::FieldChanged(asked.before, asked.mine, g)) media::CopyValue(mine, asked.mine, g);
  }
  closeConflict();
  conflict_.reset();
  // What the store holds now is what the save starts from.
  noteSelection();
  GetCollection(state_).Update(asked.theirs);
  if (GetUIState(state_) == IN_EDIT || asked.from == IN_BOOK) {
    // Saved as the row's save is, so that a further conflict asks again.
    tree_.activeBookDetails->SetBook(std::make_shared<const media::Book>(asked.theirs));
    return storeRow(*asked.field, asked.theirs, std::move(mine));
  }
  storeLoans(asked.theirs, mine);
}

void App::TakeTheirs() {
  if (!conflict_) return closeConflict();
  const Conflict asked = *conflict_;
  closeConflict();
  conflict_.reset();
  noteSelection();
  GetCollection(state_).Update(asked.theirs);
  if (GetUIState(state_) == IN_EDIT) CancelRow();
  if (held_ && held_->id == asked.theirs.ID) {
    tree_.activeBookDetails->SetBook(std::make_shared<const media::Book>(asked.theirs));
  }
  refreshList();
}

void App::BackFromConflict() {
  if (!conflict_) return closeConflict();
  const Conflict asked = *conflict_;
  closeConflict();
  conflict_.reset();
  // The other fields take their values; the open row keeps what was typed, to be saved over
  // their value now.
  noteSelection();
  GetCollection(state_).Update(asked.theirs);
  if (held_ && held_->id == asked.theirs.ID) {
    tree_.activeBookDetails->SetBook(std::make_shared<const media::Book>(asked.theirs));
  }
  refreshList();
}

void App::deleteShown(std::int64_t id) {
  collection::Collection& c = GetCollection(state_);
  const std::optional<media::Book> shown = c.Find(id);
  if (!shown) return;
  if (const Status deleted = store_.DeleteShownBook(*shown); !deleted) {
    const bool conflicted = store_.Conflicted();
    const bool lost = store_.AnswerLost();
    if (!lost && !store_.Refused()) {
      const auto read = store_.GetBook(id);
      if (read && !*read) {
        // Deleted elsewhere already: what was asked for is done.
        noteSelection();
        c.Remove(id);
        refreshList();
        return;
      }
      if (read && conflicted) {
        noteSelection();
        c.Update(**read);
        refreshList();
        deleting_ = id;
        screen_.PostEvent(NewEventAsk(
            Question::ChangedDelete,
            fmt::format("\"{}\" was changed elsewhere since it was shown; delete it all the same?",
                        (*read)->Title)));
        return;
      }
    }
    return settle({Unsettled::Kind::Delete, id, {}, nullptr, {}, lost}, deleted.error());
  }
  // The selection keeps its row: the next book moves up into it.
  c.Remove(id);
  refreshList();
}

}  // namespace tomekit::app
