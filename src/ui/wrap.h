#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "term/text.h"

namespace tomekit::ui {

using GlyphLine = std::vector<term::Glyph>;

// The text as lines of at most `width` cells: broken at blanks (the blanks at a break are
// dropped), a word wider than a line broken between glyphs, and every line break of the text
// (LF, CR LF or CR) starting a new line. An empty text is one empty line; a width below 1 counts
// as 1. With lineBreaks false a line break is a character like the others, shown as its picture
// (a one-line value that holds one).
std::vector<GlyphLine> WrapText(std::string_view text, std::int64_t width, bool lineBreaks = true);

// The cells of the widest line of the text when it is not wrapped.
std::int64_t WidestLine(std::string_view text);

}  // namespace tomekit::ui
