/*
 * Reads the command line into a Command, or into an error that says what is wrong and points to
 * --help. ParseArguments looks for a request for help, picks the command by the first argument and
 * hands the rest to that command's parser. Each parser loops over a Reader, which tells words from
 * options: Done() first, then Next(), then Value() if the option takes one. Values go through
 * helpers or checks that name the accepted choices when they refuse one. An option given twice
 * keeps its last value.
 */
#include "cli/args.h"

#include <fmt/format.h>

#include <optional>

namespace tomekit::cli {
namespace {

constexpr std::string_view kSeeHelp = "(see tomekit --help)";

// Follows NextOrder round from Stored until it comes back, so the list grows with the orders by
// itself; the orders must form one ring through Stored or the loop would not end.
std::string OrderNames() {
  std::string out;
  collection::Order o = collection::Order::Stored;
  do {
    if (!out.empty()) out += ", ";
    out += collection::OrderName(o);
    o = collection::NextOrder(o);
  } while (o != collection::Order::Stored);
  return out;
}

// The fields' names, split into lines of at most 80 columns after the first's indent, the
// lines after it indented.
std::string FieldNames(std::size_t indent = 0) {
  std::string out;
  std::size_t column = indent;
  for (const media::Field& f : media::kFields) {
    const bool last = &f == &media::kFields.back();
    const std::size_t width = f.csv.size() + (last ? 0 : 1);
    // Without an indent the names stay on one line, as an error message wants them.
    if (indent > 0 && column + width > 80) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!out.empty()) {
      out += ' ';
      ++column;
    }
    out += f.csv;
    if (!last) out += ',';
    column += width;
  }
  return out;
}

// Returns the bare unexpected, which converts to a Result of whatever type the caller returns.
std::unexpected<Error> Wrong(std::string text) {
  return Fail(fmt::format("{} {}", text, kSeeHelp));
}

struct OrderAsked {
  collection::Order order;
  bool reversed;
};

// An order's name, reversed with a "-" before it.
Result<OrderAsked> OrderOf(std::string_view name) {
  // The sign is cut off before the lookup, so -NAME finds the same order as NAME.
  const bool reversed = name.starts_with('-');
  if (const auto o = collection::OrderNamed(reversed ? name.substr(1) : name))
    return OrderAsked{*o, reversed};
  return Wrong(
      fmt::format("unknown order {}; the orders are {} (reversed: -NAME)", name, OrderNames()));
}

// A filter that would show no book because it does not read is a wrong command line.
Result<void> CheckFilter(std::string_view command, std::string_view filter) {
  // The matcher is built just for its error and then dropped; the command carries the filter as
  // text.
  const collection::Matcher m(filter);
  if (!m.Error().empty()) return Wrong(fmt::format("{}: the filter: {}", command, m.Error()));
  return {};
}

Result<exporter::Format> FormatOf(std::string_view name, std::span<const exporter::Format> known) {
  const auto f = exporter::FormatNamed(name);
  if (f) {
    // A format the exporter knows is still refused when the command does not offer it; the message
    // lists the command's own, in the order of known.
    for (const exporter::Format k : known) {
      if (k == *f) return *f;
    }
  }
  std::string names;
  for (const exporter::Format k : known) {
    if (!names.empty()) names += ", ";
    names += exporter::FormatName(k);
  }
  return Wrong(fmt::format("unknown format {}; the formats are {}", name, names));
}

// The fields come back in the order asked, a repeated one twice, as pointers into media::kFields.
// An empty name fails, so an empty list and a trailing comma are refused.
Result<std::vector<const media::Field*>> FieldsOf(std::string_view list) {
  std::vector<const media::Field*> out;
  for (;;) {
    const auto comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    const media::Field* found = nullptr;
    for (const media::Field& f : media::kFields) {
      if (f.csv == name) found = &f;
    }
    if (found == nullptr) {
      return Wrong(fmt::format("unknown field {}; the fields are {}", name.empty() ? "\"\"" : name,
                               FieldNames()));
    }
    out.push_back(found);
    if (comma == std::string_view::npos) return out;
    list.remove_prefix(comma + 1);
  }
}

// Walks a command's arguments: its words and its options with their values.
class Reader {
 public:
  // Both arguments are kept as views, so what they point to must outlive the reader; the parsers
  // copy the words they keep into the command.
  Reader(std::string_view command, std::span<const std::string_view> args)
      : command_(command), args_(args) {}

  struct Item {
    bool option = false;
    std::string_view name;  // the option as given, before any "="
    std::string_view word;  // a word
  };

  // Passes a "--" that ends the options.
  [[nodiscard]] bool Done() {
    // Just the first "--" is dropped; a second is a word like the others after it.
    if (!optionsEnded_ && next_ < args_.size() && args_[next_] == "--") {
      optionsEnded_ = true;
      ++next_;
    }
    return next_ >= args_.size();
  }

  // Done() must be false.
  Item Next() {
    const std::string_view a = args_[next_++];
    // After the "--" a word may start with a dash, as in list -- -draft, which leaves draft out. A
    // lone "-" is a word too, so that export can take it in place of a file.
    if (optionsEnded_ || a == "-" || !a.starts_with('-')) return {false, {}, a};
    const auto eq = a.find('=');
    // A value left over from an earlier option must not pass for this one's.
    inlineValue_.reset();
    // Split at the first "=", so --filter=a=b has the value a=b. Short options are not split: -x=1
    // is an option of that whole name.
    if (eq != std::string_view::npos && a.starts_with("--")) {
      inlineValue_ = a.substr(eq + 1);
      return {true, a.substr(0, eq), {}};
    }
    return {true, a, {}};
  }

  Result<std::string_view> Value(std::string_view option) {
    // The value is handed out once and cleared. An empty one, as in --filter=, still counts as
    // given.
    if (inlineValue_) return *std::exchange(inlineValue_, std::nullopt);
    if (Done()) return Wrong(fmt::format("{} needs a value", option));
    // Taken even if it starts with a dash, so that a reversed order can follow as its own
    // argument: --order -NAME.
    return args_[next_++];
  }

  std::unexpected<Error> Unknown(std::string_view option) const {
    return Wrong(fmt::format("unknown option {} for {}", option, command_));
  }

 private:
  std::string_view command_;
  std::span<const std::string_view> args_;
  std::size_t next_ = 0;
  bool optionsEnded_ = false;
  std::optional<std::string_view> inlineValue_;
};

bool IsHelp(std::string_view a) {
  return a == "--help" || a == "-h";
}

// The value after --order, read as an order's name.
Result<OrderAsked> OrderValue(Reader& r, std::string_view option) {
  const auto v = r.Value(option);
  if (!v) return std::unexpected(v.error());
  return OrderOf(*v);
}

// The value after --format, one of the formats known.
Result<exporter::Format> FormatValue(Reader& r, std::string_view option,
                                     std::span<const exporter::Format> known) {
  const auto v = r.Value(option);
  if (!v) return std::unexpected(v.error());
  return FormatOf(*v, known);
}

Result<Command> ParseExport(std::span<const std::string_view> args) {
  ExportCommand c;
  // Kept apart from c.file, so that a second file is refused even when the first was an empty
  // name.
  bool haveFile = false;
  Reader r("export", args);
  // The error for an unknown format lists them in this order.
  static constexpr exporter::Format kFormats[] = {exporter::Format::CSV, exporter::Format::TSV,
                                                  exporter::Format::JSON};
  while (!r.Done()) {
    const Reader::Item it = r.Next();
    if (!it.option) {
      if (haveFile) return Wrong(fmt::format("export takes one file, not also {}", it.word));
      c.file = std::string(it.word);
      haveFile = true;
      continue;
    }
    if (it.name == "--filter") {
      const auto v = r.Value(it.name);
      if (!v) return std::unexpected(v.error());
      c.filter = std::string(*v);
    } else if (it.name == "--order") {
      const auto o = OrderValue(r, it.name);
      if (!o) return std::unexpected(o.error());
      c.order = o->order;
      c.reversed = o->reversed;
    } else if (it.name == "--format") {
      const auto f = FormatValue(r, it.name, kFormats);
      if (!f) return std::unexpected(f.error());
      c.format = *f;
    } else {
      return r.Unknown(it.name);
    }
  }
  if (c.file.empty()) return Wrong("export: the file name is empty");
  // Checked after the loop, when the last --filter has won.
  if (const auto ok = CheckFilter("export", c.filter); !ok) return std::unexpected(ok.error());
  return c;
}

Result<Command> ParseList(std::span<const std::string_view> args) {
  ListCommand c;
  static constexpr std::string_view kDefault[] = {"title", "author", "year"};
  for (const std::string_view name : kDefault) {
    const auto f = FieldsOf(name);
    // Read without a check, so the names in kDefault must stay csv names of media::kFields.
    c.fields.push_back(f->front());
  }
  Reader r("list", args);
  static constexpr exporter::Format kFormats[] = {exporter::Format::TSV, exporter::Format::CSV,
                                                  exporter::Format::JSON};
  while (!r.Done()) {
    const Reader::Item it = r.Next();
    if (!it.option) {
      // The words form one filter with a space between: list dune year:1965 filters by "dune
      // year:1965".
      if (!c.filter.empty()) c.filter += ' ';
      c.filter += it.word;
      continue;
    }
    if (it.name == "--fields") {
      const auto v = r.Value(it.name);
      if (!v) return std::unexpected(v.error());
      auto fields = FieldsOf(*v);
      if (!fields) return std::unexpected(fields.error());
      // Replaces the default columns instead of adding to them.
      c.fields = std::move(*fields);
    } else if (it.name == "--order") {
      const auto o = OrderValue(r, it.name);
      if (!o) return std::unexpected(o.error());
      c.order = o->order;
      c.reversed = o->reversed;
    } else if (it.name == "--format") {
      const auto f = FormatValue(r, it.name, kFormats);
      if (!f) return std::unexpected(f.error());
      c.format = *f;
    } else {
      return r.Unknown(it.name);
    }
  }
  if (const auto ok = CheckFilter("list", c.filter); !ok) return std::unexpected(ok.error());
  return c;
}

Result<Command> ParseImport(std::span<const std::string_view> args) {
  ImportCommand c;
  Reader r("import", args);
  while (!r.Done()) {
    const Reader::Item it = r.Next();
    if (!it.option) {
      if (it.word.empty()) return Wrong("import: a file name is empty");
      // Files keep the order given, and one named twice is kept twice.
      c.files.emplace_back(it.word);
      continue;
    }
    if (it.name == "--duplicates") {
      const auto v = r.Value(it.name);
      if (!v) return std::unexpected(v.error());
      if (*v == "skip") {
        c.duplicates = Duplicates::Skip;
      } else if (*v == "add") {
        c.duplicates = Duplicates::Add;
      } else if (*v == "update") {
        c.duplicates = Duplicates::Update;
      } else {
        return Wrong(
            fmt::format("unknown value {} for --duplicates; it is skip, add or update", *v));
      }
    } else {
      return r.Unknown(it.name);
    }
  }
  // Tested after the loop, since an import with options alone names no file either.
  if (c.files.empty()) return Wrong("import needs a file");
  return c;
}

Result<Command> ParseStats(std::span<const std::string_view> args) {
  StatsCommand c;
  Reader r("stats", args);
  while (!r.Done()) {
    const Reader::Item it = r.Next();
    if (!it.option) {
      if (!c.filter.empty()) c.filter += ' ';
      c.filter += it.word;
      continue;
    }
    if (it.name == "--format") {
      // Statistics have formats of their own, so this does not go through FormatValue.
      const auto v = r.Value(it.name);
      if (!v) return std::unexpected(v.error());
      if (*v == "text") {
        c.format = StatsFormat::Text;
      } else if (*v == "json") {
        c.format = StatsFormat::JSON;
      } else {
        return Wrong(fmt::format("unknown format {}; the formats are text, json", *v));
      }
    } else {
      return r.Unknown(it.name);
    }
  }
  return c;
}

}  // namespace

// The program's own name must not be among args: the first is taken for the command.
Result<Command> ParseArguments(std::span<const std::string_view> args) {
  if (args.empty()) return FullScreen{};
  const std::string_view first = args.front();
  const auto rest = args.subspan(1);
  // --help anywhere before a "--" asks for the usage, whatever else is wrong.
  for (const std::string_view a : args) {
    // Past it --help is a word, so list -- --help searches for that text.
    if (a == "--") break;
    // A --help that stands where an option's value would counts as well: export --filter --help
    // shows the usage.
    if (IsHelp(a)) return ShowHelp{};
  }
  if (first == "--version") {
    if (!rest.empty()) return Wrong(fmt::format("--version takes no argument, not {}", rest[0]));
    return ShowVersion{};
  }
  if (first == "export") return ParseExport(rest);
  if (first == "list") return ParseList(rest);
  if (first == "import") return ParseImport(rest);
  if (first == "stats") return ParseStats(rest);
  // Options belong after their command, so one still unmatched in first place is unknown; a lone
  // "-" is reported as an unknown command instead.
  if (first.starts_with('-') && first != "-") return Wrong(fmt::format("unknown option {}", first));
  return Wrong(fmt::format("unknown command {}", first));
}

std::string UsageText() {
  // fmt reads the braces in this text: the two {} take the orders and the fields, and a literal
  // brace would have to be doubled. The 9 given to FieldNames is the width of "FIELD" and its
  // spaces, so wrapped names line up.
  return fmt::format(
      "usage: tomekit                      the full-screen program\n"
      "       tomekit export [FILE|-] [--filter QUERY] [--order ORDER] [--format csv|tsv|json]\n"
      "       tomekit list [QUERY] [--fields FIELD,...] [--order ORDER] [--format tsv|csv|json]\n"
      "       tomekit import FILE... [--duplicates skip|add|update]\n"
      "       tomekit stats [QUERY] [--format text|json]\n"
      "       tomekit --help | --version\n"
      "\n"
      "export   writes the books the filter shows (all of them without one) to FILE, or to\n"
      "         standard output without a FILE or with -; CSV unless --format says another.\n"
      "list     writes the books the filter QUERY shows, one a line: title, author and year\n"
      "         as TSV unless --fields and --format say others.\n"
      "import   stores the books of CSV files (tomekit's own and other programs' exports);\n"
      "         books held already are skipped, or added again with --duplicates add, or\n"
      "         given the file's values with --duplicates update.\n"
      "stats    writes the statistics of the books QUERY shows (all of them without one): the\n"
      "         totals, the books read per year, the ratings and the top authors, tags,\n"
      "         publishers and years; as text unless --format json.\n"
      "\n"
      "ORDER    {}\n"
      "         (stored unless given); -ORDER reverses one\n"
      "QUERY    words (\"a phrase\") and NAME:VALUE (title author series publisher genre\n"
      "         format isbn tag status location language year rating pages read added lent\n"
      "         overdue: rating:>=4, year:1990..2000, read:2023, lent:anna); -WORD leaves\n"
      "         out; a word that starts with - goes after --\n"
      "FIELD    {}\n"
      "\n"
      "The database settings come from the environment (TOMEKIT_DBUSER, TOMEKIT_DBPASS,\n"
      "TOMEKIT_DBHOST, TOMEKIT_DBPORT, TOMEKIT_DBNAME) and the MariaDB option files.\n"
      "Status: 0 done, 1 failed (the database, a file, refused rows), 2 a wrong command line.\n"
      "See tomekit(1).\n",
      OrderNames(), FieldNames(9));
}

}  // namespace tomekit::cli
