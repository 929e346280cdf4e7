#include "export/csv_export.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "error/system.h"
#include "export/table.h"
#include "media/date.h"
#include "media/fields.h"
#include "media/loans.h"

namespace tomekit::exporter {
namespace {

// The writer hands the file a block once this much is buffered: large enough that the system
// calls cost nothing beside the formatting, small enough to stay in the processor's cache.
constexpr std::size_t kBlock = std::size_t{1} << 20;

constexpr std::string_view kLineEnd = "\r\n";

// The bytes that make a field need quotes.
constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> t{};
  t[','] = t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

bool NeedsQuotes(std::string_view s) noexcept {
  for (const char c : s) {
    if (kNeedsQuotes[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

// s inside quotes, without the quotes: every quote doubled.
void AppendQuotedBody(std::string& out, std::string_view s) {
  for (std::size_t q = s.find('"'); q != std::string_view::npos; q = s.find('"')) {
    out.append(s.substr(0, q + 1));
    out += '"';
    s.remove_prefix(q + 1);
  }
  out.append(s);
}

void AppendField(std::string& out, std::string_view s) {
  if (!NeedsQuotes(s)) {
    out.append(s);
    return;
  }
  out += '"';
  AppendQuotedBody(out, s);
  out += '"';
}

// The names joined by ";" as one field, which is quoted when any name needs it.
void AppendAuthors(std::string& out, const std::vector<std::string>& names) {
  bool quote = false;
  for (const std::string& n : names) quote = quote || NeedsQuotes(n);
  if (quote) out += '"';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ';';
    if (quote) {
      AppendQuotedBody(out, names[i]);
    } else {
      out.append(names[i]);
    }
  }
  if (quote) out += '"';
}

}  // namespace

void AppendCSVHeader(std::string& out, FieldList fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    AppendColumnNames(out, *fields[i], ",");
  }
  out.append(kLineEnd);
}

void AppendCSVRecord(std::string& out, const media::Book& b, FieldList fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const media::Field& f = *fields[i];
    switch (f.kind) {
      case media::FieldKind::Text:
        AppendField(out, b.*f.text);
        break;
      case media::FieldKind::Authors:
        AppendAuthors(out, b.Authors);
        break;
      case media::FieldKind::Flag:
        out.append(b.*f.flag ? "yes" : "no");  // the importer reads exactly "yes" as true
        break;
      case media::FieldKind::Loans: {
        const media::Loan* open = media::OpenLoan(b);
        if (open != nullptr) {
          AppendField(out, open->Borrower);
          out += ',' + media::FormatDate(open->Lent) + ',' + media::FormatDate(open->Due);
        } else {
          out += ",,";
        }
        break;
      }
      default:
        AppendField(out, media::EditValue(b, f));
        break;
    }
  }
  out.append(kLineEnd);
}

void AppendColumnNames(std::string& out, const media::Field& f, std::string_view separator) {
  if (f.kind != media::FieldKind::Loans) {
    out += f.csv;
    return;
  }
  for (std::size_t i = 0; i < media::kLoanColumns.size(); ++i) {
    if (i > 0) out += separator;
    out += media::kLoanColumns[i];
  }
}

FieldList AllFields() {
  static const std::array<const media::Field*, media::kFieldCount> all = [] {
    std::array<const media::Field*, media::kFieldCount> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = &media::kFields[i];
    return a;
  }();
  return all;
}

namespace {

void AppendHeader(std::string& out) {
  AppendCSVHeader(out, AllFields());
}

void AppendRecord(std::string& out, const media::Book& b) {
  AppendCSVRecord(out, b, AllFields());
}

// The temporary file's name, removed on every way out unless it has been taken by the final file.
class TemporaryName {
 public:
  explicit TemporaryName(std::string path) : path_(std::move(path)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  void Renamed() noexcept { path_.clear(); }

 private:
  std::string path_;
};

struct Location {
  std::string dir;   // as given, "." when the path has none
  std::string name;  // the last part
};

Location Split(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

class Export {
 public:
  Export(const std::string& path, const Location& at) : path_(path), dir_(at.dir) {}

  std::unexpected<Error> Failed(int err) const {
    std::string reason;
    switch (err) {
      case ENOSPC:
      case EDQUOT:
      case EFBIG:
        reason = "the disk is full";
        break;
      case ENOENT:
        reason = "no such directory " + dir_;
        break;
      case EACCES:
      case EPERM:
        reason = "no permission to write in " + dir_;
        break;
      default:
        reason = SystemReason(err);
    }
    return Fail(fmt::format("export {}: {}", path_, reason));
  }

 private:
  const std::string& path_;
  const std::string& dir_;
};

// A new file ".<name>.XXXXXX" in dir, opened for writing, created with mode 0666 so that the
// umask applies as it does to any new file (mkstemp would make it 0600).
Result<std::pair<UniqueFd, std::string>> CreateTemporary(const Location& at, const Export& ex) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // A long name is cut so that the temporary's name stays within the system's limit.
  const std::string stem = at.dir + "/." + at.name.substr(0, NAME_MAX - 8) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
      return ex.Failed(errno);
    }
    std::string name = stem;
    for (const unsigned char r : random) name += kLetters[r % kLetters.size()];
    int fd = -1;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return std::pair{UniqueFd(fd), std::move(name)};
    if (errno != EEXIST) return ex.Failed(errno);
  }
  return ex.Failed(EEXIST);
}

// 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int SyncFd(int fd) noexcept {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Gives the finished temporary file its final name. False when a file already has that name and
// replace is No.
Result<bool> TakeName(TemporaryName& temp, const std::string& path, Replace replace,
                      std::optional<internal::Publish> publish, const Export& ex) {
  if (replace == Replace::Yes) {
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return ex.Failed(errno);
    temp.Renamed();
    return true;
  }
  if (publish.value_or(internal::Publish::RenameNoReplace) == internal::Publish::RenameNoReplace) {
    if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      temp.Renamed();
      return true;
    }
    if (errno == EEXIST) return false;
    // Some file systems (NFS among them) cannot refuse an existing name in a rename.
    if (errno != EINVAL || publish) return ex.Failed(errno);
  }
  // The link refuses an existing name too; the temporary's own name goes with the guard.
  if (::link(temp.path().c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return ex.Failed(errno);
  }
  return true;
}

}  // namespace

std::string BooksToCSV(std::size_t count, const BookAt& at) {
  std::string out;
  AppendHeader(out);
  for (std::size_t i = 0; i < count; ++i) AppendRecord(out, at(i));
  return out;
}

Result<ExportOutcome> WriteCSVFile(const std::string& path, std::size_t count, const BookAt& at,
                                   Replace replace) {
  return internal::WriteCSVFile(path, count, at, replace, true, std::nullopt);
}

std::string DefaultExportPath() {
  std::vector<char> buf(PATH_MAX + 1);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "books.csv";
    buf.resize(buf.size() * 2);
  }
  const std::string wd(buf.data());
  return wd == "/" ? "/books.csv" : wd + "/books.csv";
}

namespace {

Result<ExportOutcome> WriteFile(const std::string& path, TableWriter writer, std::size_t count,
                                const BookAt& at, Replace replace, bool sync,
                                std::optional<internal::Publish> publish) {
  const Location where = Split(path);
  const Export ex(path, where);
  if (path.empty()) return Fail("export: no file name given");
  // The system would stop the name at a NUL and write another file than the one named.
  if (path.find('\0') != std::string::npos) return ex.Failed(EINVAL);

  // A link at the path counts as a file that is there even when it leads nowhere. The mode of
  // the file it is, so that a replaced file keeps it.
  bool exists = false;
  std::optional<mode_t> oldMode;
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ex.Failed(EISDIR);
    exists = true;
    oldMode = st.st_mode & 0777;
  } else if (struct stat link{}; ::lstat(path.c_str(), &link) == 0) {
    exists = true;
  } else if (where.name.empty()) {
    return ex.Failed(errno);
  }
  // Asked before writing, so that a large export is not written only to be refused; the name is
  // still taken race-free below.
  if (exists && replace == Replace::No) return FileExists{};

  auto created = CreateTemporary(where, ex);
  if (!created) return std::unexpected(std::move(created.error()));
  UniqueFd fd = std::move(created->first);
  TemporaryName temp(std::move(created->second));

  std::string buf;
  buf.reserve(kBlock + (kBlock / 4));
  std::uint64_t bytes = 0;
  const auto flush = [&]() noexcept {
    const int err = WriteAll(fd.Get(), buf);
    bytes += buf.size();
    buf.clear();
    return err;
  };
  writer.Begin(buf);
  for (std::size_t i = 0; i < count; ++i) {
    writer.Row(buf, at(i));
    if (buf.size() >= kBlock) {
      if (const int err = flush(); err != 0) return ex.Failed(err);
    }
  }
  writer.End(buf);
  if (const int err = flush(); err != 0) return ex.Failed(err);
  if (oldMode && ::fchmod(fd.Get(), *oldMode) != 0) return ex.Failed(errno);
  if (sync) {
    if (const int err = SyncFd(fd.Get()); err != 0) return ex.Failed(err);
  }
  if (const int err = fd.Close(); err != 0) return ex.Failed(err);

  const auto taken = TakeName(temp, path, replace, publish, ex);
  if (!taken) return std::unexpected(taken.error());
  if (!*taken) return FileExists{};
  if (sync) {
    // The new name is made durable too. The file is in place already, so a failure here is not
    // the export's: the directory may simply not take a flush.
    const int dirFd = ::open(where.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      const UniqueFd dir(dirFd);
      (void)SyncFd(dir.Get());
    }
  }
  return Written{count, bytes};
}

}  // namespace

Result<ExportOutcome> WriteTableFile(const std::string& path, TableWriter writer, std::size_t count,
                                     const BookAt& at, Replace replace) {
  return WriteFile(path, writer, count, at, replace, true, std::nullopt);
}

namespace internal {

Result<ExportOutcome> WriteCSVFile(const std::string& path, std::size_t count, const BookAt& at,
                                   Replace replace, bool sync, std::optional<Publish> publish) {
  return WriteFile(path, TableWriter(Format::CSV, AllFields()), count, at, replace, sync, publish);
}

}  // namespace internal

}  // namespace tomekit::exporter
