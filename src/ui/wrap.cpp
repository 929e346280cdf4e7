/*
 * Breaks text into lines of glyphs that fit a width in cells, and measures the widest line left
 * unwrapped. WrapText cuts the text at its line breaks, unless told not to, and fills each
 * paragraph's lines greedily into one shared list. WidestLine splits the same way, so both agree
 * on where a line ends.
 */
#include "ui/wrap.h"

#include <algorithm>

namespace tomekit::ui {

namespace {

// A blank that carries combining marks has something to show, so it counts as part of a word.
bool isBlank(const term::Glyph& g) {
  return g.ch == U' ' && g.combining.empty();
}

// Splits at LF, CR LF and CR.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The rest is added even when empty, so a text ending in a line break yields a last empty line.
  lines.push_back(text.substr(start));
  return lines;
}

void wrapParagraph(std::string_view paragraph, std::int64_t width, std::vector<GlyphLine>& out) {
  const std::vector<term::Glyph> glyphs = term::Glyphs(paragraph);
  GlyphLine line;
  std::int64_t used = 0;
  std::size_t i = 0;
  while (i < glyphs.size()) {
    // A run of blanks, then the word after it.
    std::size_t wordStart = i;
    std::int64_t blanks = 0;
    while (wordStart < glyphs.size() && isBlank(glyphs[wordStart])) {
      blanks += glyphs[wordStart].width;
      ++wordStart;
    }
    std::size_t wordEnd = wordStart;
    std::int64_t word = 0;
    while (wordEnd < glyphs.size() && !isBlank(glyphs[wordEnd])) {
      word += glyphs[wordEnd].width;
      ++wordEnd;
    }
    // Blanks and word go in together or not at all: at width 10 "a line too" fills the line
    // exactly, and "long" starts the next one without its blank.
    if (used + blanks + word <= width) {
      line.insert(line.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(i),
                  glyphs.begin() + static_cast<std::ptrdiff_t>(wordEnd));
      used += blanks + word;
    } else {
      // At the start of a paragraph there is nothing to push, and an overlong first word gets no
      // empty line before it.
      if (!line.empty() || used > 0) {
        out.push_back(std::move(line));
        line.clear();
        used = 0;
      }
      // A word wider than a whole line is broken between its glyphs.
      for (std::size_t k = wordStart; k < wordEnd; ++k) {
        // A glyph wider than the whole width still goes on an empty line by itself, so no empty
        // lines are pushed for it.
        if (used + glyphs[k].width > width && !line.empty()) {
          out.push_back(std::move(line));
          line.clear();
          used = 0;
        }
        line.push_back(glyphs[k]);
        used += glyphs[k].width;
      }
    }
    i = wordEnd;
  }
  out.push_back(std::move(line));
}

}  // namespace

std::vector<GlyphLine> WrapText(std::string_view text, std::int64_t width, bool lineBreaks) {
  width = std::max<std::int64_t>(width, 1);
  std::vector<GlyphLine> out;
  if (!lineBreaks) {
    wrapParagraph(text, width, out);
    return out;
  }
  for (const std::string_view paragraph : splitLines(text)) wrapParagraph(paragraph, width, out);
  return out;
}

std::int64_t WidestLine(std::string_view text) {
  std::int64_t widest = 0;
  for (const std::string_view line : splitLines(text)) {
    widest = std::max(widest, term::DisplayWidth(line));
  }
  return widest;
}

}  // namespace tomekit::ui
