// CSVToBooks throughput on a generated file of about 50 MB of books. The file is written to
// TOMEKIT_BENCH_CSV when that is set (and reused if it already exists, so that scripts/bench-csv
// can time other readers on the same bytes), else to a temporary file removed at exit.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "importer/byte_stream.h"
#include "importer/csv.h"

namespace {

using tomekit::importer::CSVReader;
using tomekit::importer::CSVToBooks;
using tomekit::importer::FileStream;

// Counts row bytes only, not the header, and is checked once per thousand rows, so the file ends
// up slightly larger.
constexpr std::uintmax_t kTargetSize = std::uintmax_t{50} * 1000 * 1000;

// SplitMix64 from a fixed seed, so repeated runs of one build generate the same books.
class Random {
 public:
  std::uint64_t Next() {
    // Unsigned overflow wraps, as the generator needs. The mixing below works on a copy and never
    // feeds back into the state.
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be zero.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& a) {
    return a[Below(N)];
  }
  // Built as text, so leading zeros stay and the length is exactly n.
  std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + Below(10)));
    return s;
  }

 private:
  std::uint64_t state_ = 42;
};

// Entries in these lists must hold no comma, double quote or line break: AppendRow writes names,
// formats, genres and publishers unquoted.
const std::array<const char*, 12> kWords = {"river",  "shadow",  "glass",  "winter",
                                            "empire", "garden",  "silent", "iron",
                                            "harbor", "lantern", "north",  "memory"};
const std::array<const char*, 10> kFirst = {"Ann", "Jorge", "Mei",    "Olu",   "Sven",
                                            "Zoë", "Ravi",  "Ingrid", "Tomás", "Chiara"};
const std::array<const char*, 10> kLast = {"Okafor", "Lindqvist", "García", "Nakamura", "O'Brien",
                                           "Novak",  "Haddad",    "Müller", "Kowalski", "Silva"};
const std::array<const char*, 4> kFormats = {"Paperback", "Hardcover", "Ebook", "Audiobook"};
const std::array<const char*, 6> kGenres = {"Fantasy", "Science Fiction", "History",
                                            "Mystery", "Poetry",          "Biography"};
const std::array<const char*, 5> kPublishers = {"Penguin", "Tor", "Gollancz", "Faber & Faber",
                                                "Orbit"};

// The result may hold commas, about one gap in eight, so a caller has to quote it as a CSV cell.
std::string Sentence(Random& rnd, std::size_t words) {
  std::string s;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) s += rnd.Below(8) == 0 ? ", " : " ";
    s += rnd.Pick(kWords);
  }
  return s;
}

// One book row: mostly plain cells, a quoted description with commas, now and then doubled
// quotes or a line break, as exports from catalogue programs look.
void AppendRow(Random& rnd, std::string& out) {
  const std::string last = rnd.Pick(kLast);
  std::string title = "The " + Sentence(rnd, 2 + rnd.Below(4));
  // An unquoted comma would split the title and shift every later cell of the row.
  if (title.find(',') != std::string::npos) title = "\"" + title + "\"";
  std::string authors = std::string(rnd.Pick(kFirst)) + " " + last;
  // A semicolon does not end a cell, so two authors need no quotes. The authorlast cell keeps the
  // first author's surname.
  if (rnd.Below(3) == 0) authors += std::string("; ") + rnd.Pick(kFirst) + " " + rnd.Pick(kLast);
  std::string description = Sentence(rnd, 12 + rnd.Below(30));
  // Inside the quoted cell a doubled quote stands for one. If no line break follows, the cell ends
  // in three quotes: the doubled one and the closing one.
  if (rnd.Below(10) == 0) description += " \"\"" + Sentence(rnd, 3) + "\"\"";
  // The raw line break lies inside the quotes, so one record can span two lines and counting lines
  // does not count books.
  if (rnd.Below(50) == 0) description += "\n" + Sentence(rnd, 5);
  const std::string isbn13 = "978" + rnd.Digits(10);
  out += title;
  out += ',' + authors + ',' + last + ',' + rnd.Digits(10) + ',' + isbn13 + ',';
  out += std::string(rnd.Pick(kFormats)) + ',' + rnd.Pick(kGenres) + ',' + rnd.Pick(kPublishers);
  // Both branches write exactly two cells, series and volume, each with its leading comma, so the
  // year stays in its column.
  out += rnd.Below(3) == 0 ? ",\"" + Sentence(rnd, 2) + "\"," + std::to_string(1 + rnd.Below(12))
                           : std::string(",,");
  out += ',' + std::to_string(1900 + rnd.Below(125)) + ',' + (rnd.Below(10) == 0 ? "yes" : "no");
  out += ",\"" + description + "\",";
  // Three rows in four leave the notes empty; the commas on either side come from the lines before
  // and after.
  out += rnd.Below(4) == 0 ? "\"" + Sentence(rnd, 4) + "\"" : std::string();
  out += ",https://covers.example.org/b/" + isbn13 + ".jpg\n";
}

void Generate(const std::string& path) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // These fifteen names must keep the order in which AppendRow writes its cells.
  f << "title,author,authorlast,isbn-10,isbn-13,format,genre,publisher,series,volume,year,signed,"
       "description,notes,coverurl\n";
  Random rnd;
  std::string chunk;
  std::uintmax_t written = 0;
  while (written < kTargetSize) {
    chunk.clear();
    for (int i = 0; i < 1000; ++i) AppendRow(rnd, chunk);
    f << chunk;
    written += chunk.size();
  }
}

// Benchmark functions receive only their State, so the path reaches them through this static,
// which main sets before running them.
std::string& BooksFile() {
  static std::string path;
  return path;
}

void BM_CSVToBooks(benchmark::State& state) {
  // Each import's books are kept until the end, so that every timed import allocates from a heap
  // as a real import does, not from the freed remains of the one before.
  std::vector<std::vector<tomekit::media::Book>> kept;
  // Reserved up front so that growing the outer vector does not fall into a timed import.
  kept.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    // Opening the file is part of the timed work.
    auto in = FileStream::Open(BooksFile());
    if (!in) {
      state.SkipWithError(in.error().Message().c_str());
      return;
    }
    std::vector<tomekit::media::Book>& books = kept.emplace_back();
    if (const auto st = CSVToBooks(*in, books); !st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(books.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(BooksFile())));
  state.counters["books"] = kept.empty() ? 0.0 : static_cast<double>(kept.front().size());
}
// Every import's books stay in memory together, so the fixed count of three also bounds the memory
// used. Real time includes waiting for the disk, which CPU time would miss.
BENCHMARK(BM_CSVToBooks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The record reader alone, for telling parsing from building books.
void BM_CSVReaderRecords(benchmark::State& state) {
  for (auto _ : state) {
    auto in = FileStream::Open(BooksFile());
    if (!in) {
      state.SkipWithError(in.error().Message().c_str());
      return;
    }
    CSVReader reader(*in);
    tomekit::importer::Record record;
    std::size_t n = 0;
    for (;;) {
      // Three outcomes: an error, false at the end of the input, or true with a record filled in.
      const auto more = reader.Next(record);
      if (!more) {
        state.SkipWithError(more.error().Message().c_str());
        return;
      }
      if (!*more) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(BooksFile())));
}
BENCHMARK(BM_CSVReaderRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so a mistyped one stops the run before any file is
  // generated.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bool temporary = false;
  // An empty variable counts as unset.
  if (const char* given = std::getenv("TOMEKIT_BENCH_CSV"); given != nullptr && *given != '\0') {
    BooksFile() = given;
  } else {
    // The process ID keeps simultaneous runs from writing to the same file.
    BooksFile() = (std::filesystem::temp_directory_path() /
                   ("tomekit-bench-books-" + std::to_string(::getpid()) + ".csv"))
                      .string();
    temporary = true;
  }
  // A named file that exists is used as it is, so after a change to the generator it must be
  // deleted to take effect.
  if (temporary || !std::filesystem::exists(BooksFile())) Generate(BooksFile());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (temporary) std::filesystem::remove(BooksFile());
  return 0;
}
