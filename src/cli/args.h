#pragma once

// The command line: what each command takes, read into a value before anything is opened.

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collection/order.h"
#include "error/error.h"
#include "export/table.h"
#include "media/fields.h"

namespace tomekit::cli {

// No argument: the full-screen program.
struct FullScreen {
  friend bool operator==(const FullScreen&, const FullScreen&) = default;
};
struct ShowHelp {
  friend bool operator==(const ShowHelp&, const ShowHelp&) = default;
};
struct ShowVersion {
  friend bool operator==(const ShowVersion&, const ShowVersion&) = default;
};

struct ExportCommand {
  std::string file = "-";  // "-": standard output
  std::string filter;
  collection::Order order = collection::Order::Stored;
  bool reversed = false;
  exporter::Format format = exporter::Format::CSV;
  friend bool operator==(const ExportCommand&, const ExportCommand&) = default;
};

struct ListCommand {
  std::string filter;
  std::vector<const media::Field*> fields;  // into media::kFields, in the order asked
  collection::Order order = collection::Order::Stored;
  bool reversed = false;
  exporter::Format format = exporter::Format::TSV;
  friend bool operator==(const ListCommand&, const ListCommand&) = default;
};

enum class StatsFormat : bool { Text, JSON };

struct StatsCommand {
  std::string filter;
  StatsFormat format = StatsFormat::Text;
  friend bool operator==(const StatsCommand&, const StatsCommand&) = default;
};

enum class Duplicates : std::uint8_t { Skip, Add, Update };

struct ImportCommand {
  std::vector<std::string> files;
  Duplicates duplicates = Duplicates::Skip;
  friend bool operator==(const ImportCommand&, const ImportCommand&) = default;
};

using Command = std::variant<FullScreen, ShowHelp, ShowVersion, ExportCommand, ListCommand,
                             ImportCommand, StatsCommand>;

// The arguments after the program's name. An error is the one line a user reads (without the
// program's name): "unknown option --x (see tomekit --help)", and the program ends with status 2.
//
// An option takes its value as the next argument or after "=" (--order=year); "--" ends the
// options, so that a file named "-x" can be given; "-" is a file (standard output). --help (or
// -h) anywhere shows the usage. Among a command's words, export takes at most one file, list
// takes the words of its filter (joined by blanks), and so does stats; import takes one file or
// more.
[[nodiscard]] Result<Command> ParseArguments(std::span<const std::string_view> args);

// The usage text --help shows.
[[nodiscard]] std::string UsageText();

}  // namespace tomekit::cli
