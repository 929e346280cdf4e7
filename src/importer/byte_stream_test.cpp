#include "importer/byte_stream.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "importer/csv.h"

namespace tomekit::importer {
namespace {

std::string ReadWhole(ByteStream& in) {
  std::string out;
  std::array<char, 5> buf{};
  for (;;) {
    const auto n = in.Read(buf);
    EXPECT_TRUE(n) << n.error().Message();
    if (!n || *n == 0) return out;
    out.append(buf.data(), *n);
  }
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tomekit-importer-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_ / "locked", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& data) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << data;
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST(StringStreamTest, ReadsInPiecesThenEnds) {
  StringStream in("hello, world");
  EXPECT_EQ(ReadWhole(in), "hello, world");
  std::array<char, 4> buf{};
  EXPECT_EQ(in.Read(buf).value(), 0U);
}

TEST_F(FileStreamTest, ReadsTheFile) {
  const std::string path = Write("books.csv", "title\nA\n");
  auto in = FileStream::Open(path);
  ASSERT_TRUE(in) << in.error().Message();
  FileStream moved = std::move(*in);
  EXPECT_EQ(ReadWhole(moved), "title\nA\n");
}

// Small reads come from the read-ahead and large ones go straight to the file, mixed in any order,
// and a move in the middle keeps what was read ahead.
TEST_F(FileStreamTest, ReadsOfEverySizeGiveTheFileInOrder) {
  std::string data;
  for (std::size_t i = 0; data.size() < 3 * FileStream::kReadAhead + 123; ++i) {
    data += std::to_string(i) + ',';
  }
  const std::string path = Write("big.csv", data);
  auto in = FileStream::Open(path);
  ASSERT_TRUE(in) << in.error().Message();
  FileStream* stream = &*in;
  std::optional<FileStream> moved;
  std::string got;
  std::vector<char> buf(FileStream::kReadAhead + 7);
  const std::vector<std::size_t> sizes = {4096, 1,   FileStream::kReadAhead + 7,
                                          4096, 333, FileStream::kReadAhead};
  for (std::size_t k = 0;; ++k) {
    if (k == 3) stream = &moved.emplace(std::move(*in));
    const auto n = stream->Read(std::span<char>(buf.data(), sizes[k % sizes.size()]));
    ASSERT_TRUE(n) << n.error().Message();
    if (*n == 0) break;
    got.append(buf.data(), *n);
  }
  EXPECT_EQ(got, data);
}

TEST_F(FileStreamTest, NameTakenAsGiven) {
  Write("books.csv", "title\n");
  const std::string path = (dir_ / "books.csv ").string();  // the blank is part of the name
  const auto in = FileStream::Open(path);
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().Message(), "open " + path + ": no such file or directory");
}

TEST_F(FileStreamTest, MissingFile) {
  const std::string path = (dir_ / "nope.csv").string();
  const auto in = FileStream::Open(path);
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().Message(), "open " + path + ": no such file or directory");
  const auto empty = FileStream::Open("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "open : no such file or directory");
}

TEST_F(FileStreamTest, NulInTheNameOpensNothing) {
  const std::string path = Write("books.csv", "title\nA\n");
  const std::string named = path + std::string(1, '\0') + "x";  // would be cut to `path`
  const auto in = FileStream::Open(named);
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().Message(), "open " + named + ": invalid argument");
}

TEST_F(FileStreamTest, DirectoryOpensButCannotBeRead) {
  const std::string path = dir_.string();
  auto in = FileStream::Open(path);
  ASSERT_TRUE(in) << in.error().Message();
  std::array<char, 16> buf{};
  const auto n = in->Read(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Message(), "read " + path + ": is a directory");

  auto again = FileStream::Open(path);
  ASSERT_TRUE(again);
  std::vector<media::Book> books;
  const Status st = CSVToBooks(*again, books);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "read " + path + ": is a directory");
  EXPECT_TRUE(books.empty());
}

// Opened without waiting for a writer, and refused at once: a FIFO, devices (which /dev/zero
// would fill memory from), a socket, and a link to one of them.
TEST_F(FileStreamTest, OnlyRegularFiles) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = (dir_ / "sock").string();
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  const std::string link = (dir_ / "link").string();
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  for (const std::string& path :
       {fifo, std::string("/dev/zero"), std::string("/dev/null"), socketPath, link}) {
    SCOPED_TRACE(path);
    const auto in = FileStream::Open(path);
    ASSERT_FALSE(in);
    EXPECT_EQ(in.error().Message(), path + ": not a regular file");
    const auto read = ReadBookFile(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Message(), path + ": not a regular file");
  }
  ::close(sock);
}

// A regular file read with O_NONBLOCK cleared, whole, and again from the start.
TEST_F(FileStreamTest, RewindReadsFromTheStart) {
  const std::string path = Write("books.csv", std::string(3 * FileStream::kReadAhead, 'a') + "end");
  auto in = FileStream::Open(path);
  ASSERT_TRUE(in);
  const std::string first = ReadWhole(*in);
  ASSERT_TRUE(in->Rewind());
  EXPECT_EQ(ReadWhole(*in), first);
  EXPECT_TRUE(first.ends_with("end"));
  StringStream s("abc");
  EXPECT_EQ(ReadWhole(s), "abc");
  ASSERT_TRUE(s.Rewind());
  EXPECT_EQ(ReadWhole(s), "abc");
}

// A Windows-1252 file from the disk: rewound and converted.
TEST_F(FileStreamTest, ReadBookFileInWindows1252) {
  const std::string path = Write("old.csv", "title,author\nL'\xE9t\xE9,Ren\xE9\n");
  const auto got = ReadBookFile(path);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->encoding, Encoding::Windows1252);
  ASSERT_EQ(got->books.size(), 1U);
  EXPECT_EQ(got->books[0].Title, "L'été");
  EXPECT_EQ(got->books[0].Authors, std::vector<std::string>{"René"});
  const auto missing = ReadBookFile((dir_ / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "open " + (dir_ / "nope").string() + ": no such file or directory");
}

// A file refused whole is named in its error; a read error names its path as ever.
TEST_F(FileStreamTest, ReadBookFileNamesTheFileItRefuses) {
  const auto empty = ReadBookFile(Write("empty.csv", ""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "empty.csv: the file is empty");
  const auto names = ReadBookFile(Write("goodreads.csv", "Name,Writer,Code\nDune,F,1\n"));
  ASSERT_FALSE(names);
  EXPECT_THAT(names.error().Message(),
              ::testing::StartsWith("goodreads.csv: no column of this file is one that tomekit "
                                    "reads (Name, Writer, Code); its columns are title, author, "));
  // A file that is no CSV at all: a process's memory map, whose size the system gives as 0.
  const auto maps = ReadBookFile("/proc/self/maps");
  ASSERT_FALSE(maps);
  EXPECT_THAT(maps.error().Message(),
              ::testing::StartsWith("maps: no column of this file is one that tomekit reads ("));
  const auto dir = ReadBookFile(dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Message(), "read " + dir_.string() + ": is a directory");
}

// Opens path and says how that went: "opened", or the error's message. Root passes every file
// mode, so as root the open is made in a child that has become nobody first.
std::string OpenAsAUser(const std::string& path) {
  const auto open = [&path] {
    const auto in = FileStream::Open(path);
    return in ? std::string("opened") : in.error().Message();
  };
  if (::geteuid() != 0) return open();
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(out[0]);
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
    // The groups first: once the user is changed, nothing more may be changed.
    const std::string said = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                                     ::setresuid(uid, uid, uid) == 0
                                 ? open()
                                 : std::string("cannot become nobody: ") + std::strerror(errno);
    (void)!::write(out[1], said.data(), said.size());
    _exit(0);
  }
  ::close(out[1]);
  std::string said;
  std::array<char, 256> buf{};
  for (ssize_t n; (n = ::read(out[0], buf.data(), buf.size())) > 0;) {
    said.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

TEST_F(FileStreamTest, PermissionDenied) {
  // The directory lets everyone in: only the file's own mode keeps them out.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string readable = Write("readable", "title\n");
  ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
  const std::string path = Write("locked", "title\n");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_EQ(OpenAsAUser(readable), "opened");
  EXPECT_EQ(OpenAsAUser(path), "open " + path + ": permission denied");
}

TEST_F(FileStreamTest, MovedFromOwnsNothing) {
  const std::string path = Write("a.csv", "abc");
  auto in = FileStream::Open(path);
  ASSERT_TRUE(in);
  FileStream target = std::move(*in);
  std::array<char, 8> buf{};
  EXPECT_FALSE(in->Read(buf));  // NOLINT(bugprone-use-after-move): checks the moved-from state
  auto other = FileStream::Open(path);
  ASSERT_TRUE(other);
  target = std::move(*other);
  EXPECT_EQ(ReadWhole(target), "abc");
}

}  // namespace
}  // namespace tomekit::importer
