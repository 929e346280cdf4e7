// The CSV export of 100,000 books of a collection's sizes, beside cp of the file it writes: the
// export to a file as the user waits for it (written, flushed to the disk, renamed), the same
// without the flush, and cp of the result with and without a flush of
// the copy. The files go to a new directory under the working directory (not /tmp, which may
// live in memory, where a flush costs nothing), removed at the end.
//
//   build/tomekit_export_bench [--benchmark_repetitions=3]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/csv_export.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tomekit::media::Book;

constexpr std::size_t kBooks = 100'000;

// The values the store benchmark fills its table with: a collection's usual lengths, a second
// author now and then, notes with commas and blanks around them (so quoted), a long description.
std::vector<Book> MakeBooks() {
  static constexpr const char* kAdjectives[] = {"Silent", "Hidden",  "Last",  "Broken",
                                                "Golden", "Distant", "Winter"};
  static constexpr const char* kNouns[] = {"Garden", "River", "Archive", "Lighthouse", "Orchard"};
  static constexpr const char* kMatter[] = {"Salt", "Glass", "Ash", "Iron"};
  static constexpr const char* kFirst[] = {"Anna", "Jonas", "Maria", "Pieter", "Ingrid", "Tomasz"};
  static constexpr const char* kLast[] = {"Lindqvist", "Okafor", "Moreau",  "Kowalski",
                                          "Tanaka",    "Haddad", "Brennan", "Castillo"};
  static constexpr const char* kFormats[] = {"Hardcover", "Paperback", "Ebook"};
  static constexpr const char* kGenres[] = {"Fiction", "History", "Science", "Poetry"};
  static constexpr const char* kPublishers[] = {"Harbour Press", "Northwind Books",
                                                "Meridian House", "Old Quay Publishing"};
  std::vector<Book> books(kBooks);
  for (std::size_t i = 0; i < kBooks; ++i) {
    Book& b = books[i];
    const std::string seq = std::to_string(i);
    const std::string padded = std::string(10 - seq.size(), '0') + seq;
    b.ID = static_cast<std::int64_t>(i) + 1;
    b.Title = std::string("The ") + kAdjectives[i % 7] + " " + kNouns[i % 5] + " of " +
              kMatter[i % 4] + " " + seq;
    b.Authors = {std::string(kFirst[i % 6]) + " " + kLast[i % 8]};
    if (i % 5 == 0) b.Authors.emplace_back("Ruth Abernathy");
    b.SortAuthor = kLast[i % 8];
    b.ISBN10 = padded;
    b.ISBN13 = "978" + padded;
    b.Format = kFormats[i % 3];
    b.Genre = kGenres[i % 4];
    b.Publisher = kPublishers[i % 4];
    if (i % 3 == 0) {
      b.Series = "Chronicles " + std::to_string(i % 50);
      b.Volume = std::to_string(i % 12);
    }
    b.Year = std::to_string(1950 + i % 70);
    b.Signed = i % 9 == 0;
    b.Description = "Book " + seq +
                    " of a sprawling story told across three generations and two continents, "
                    "with maps and an afterword.";
    b.Notes =
        "  shelf " + std::to_string(i % 40) + ", bought " + std::to_string(2000 + i % 24) + "  ";
    b.CoverURL = "https://covers.example.org/isbn/978" + padded + "-L.jpg";
    b.Childrens = i % 11 == 0;
  }
  return books;
}

const std::vector<Book>& Books() {
  static const std::vector<Book> books = MakeBooks();
  return books;
}

const tomekit::exporter::BookAt& At() {
  static const tomekit::exporter::BookAt at = [](std::size_t i) -> const Book& {
    return Books()[i];
  };
  return at;
}

fs::path& Dir() {
  static fs::path dir;
  return dir;
}
std::string Exported() {
  return (Dir() / "books.csv").string();
}

void Export(benchmark::State& state, bool sync) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const auto done = tomekit::exporter::internal::WriteCSVFile(
        Exported(), kBooks, At(), tomekit::exporter::Replace::Yes, sync, std::nullopt);
    if (!done) {
      state.SkipWithError(done.error().Message().c_str());
      return;
    }
    bytes = std::get<tomekit::exporter::Written>(*done).bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ExportFlushed(benchmark::State& state) {
  Export(state, true);
}
void BM_ExportNoFlush(benchmark::State& state) {
  Export(state, false);
}

// cp of the exported file to a new name, the process's start included as the user would pay it;
// flushed afterwards with the same fsync the export makes.
void Copy(benchmark::State& state, bool sync) {
  const std::string to = (Dir() / "copy.csv").string();
  if (!fs::exists(Exported())) {
    (void)tomekit::exporter::WriteCSVFile(Exported(), kBooks, At(),
                                          tomekit::exporter::Replace::Yes);
  }
  const std::string from = Exported();
  for (auto _ : state) {
    fs::remove(to);
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
      state.SkipWithError("cannot run cp");
      return;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cp failed");
      return;
    }
    if (sync) {
      const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("fsync of the copy failed");
      if (fd >= 0) ::close(fd);
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * fs::file_size(Exported())));
}

void BM_CpFlushed(benchmark::State& state) {
  Copy(state, true);
}
void BM_CpNoFlush(benchmark::State& state) {
  Copy(state, false);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::current_path() / "tomekit-export-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  Dir() = pattern;
  Books();  // made before the first timing

  for (auto* b : {
           benchmark::RegisterBenchmark("BM_ExportFlushed", BM_ExportFlushed),
           benchmark::RegisterBenchmark("BM_CpFlushed", BM_CpFlushed),
           benchmark::RegisterBenchmark("BM_ExportNoFlush", BM_ExportNoFlush),
           benchmark::RegisterBenchmark("BM_CpNoFlush", BM_CpNoFlush),
       }) {
    b->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Dir(), ec);
  return 0;
}
