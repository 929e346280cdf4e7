#include "importer/prefault.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace tomekit::importer {
namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Fresh anonymous memory, unmapped at the end.
class Fresh {
 public:
  explicit Fresh(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) bytes_ = static_cast<char*>(p);
  }
  Fresh(const Fresh&) = delete;
  Fresh& operator=(const Fresh&) = delete;
  ~Fresh() {
    if (bytes_ != nullptr) ::munmap(bytes_, size_);
  }
  [[nodiscard]] char* bytes() const { return bytes_; }
  // Pages of [from, from + n) that are resident.
  [[nodiscard]] std::size_t Resident(std::size_t from, std::size_t n) const {
    std::vector<unsigned char> in((n + kPage - 1) / kPage);
    if (::mincore(bytes_ + from, n, in.data()) != 0) return 0;
    std::size_t count = 0;
    for (const unsigned char c : in) count += c & 1U;
    return count;
  }

 private:
  std::size_t size_;
  char* bytes_ = nullptr;
};

TEST(PrefaulterTest, FaultsInTheWholePagesHandedOver) {
  const std::size_t pages = 256;
  Fresh memory(pages * kPage);
  ASSERT_NE(memory.bytes(), nullptr);
  ASSERT_EQ(memory.Resident(0, pages * kPage), 0U);
  Prefaulter prefaulter;
  // Not page-aligned at either end: the partial first and last pages are left alone.
  prefaulter.Add(memory.bytes() + 10, pages * kPage - 20);
  // The thread gets there in its own time; wait for it, but not for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (memory.Resident(kPage, (pages - 2) * kPage) < pages - 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(memory.Resident(kPage, (pages - 2) * kPage), pages - 2);
  EXPECT_EQ(memory.Resident(0, kPage), 0U);
  EXPECT_EQ(memory.Resident((pages - 1) * kPage, kPage), 0U);
}

// Once Claim returns, the pages are the caller's: what it writes stays, whether the thread had
// got to them or not.
TEST(PrefaulterTest, ClaimedPagesAreLeftAlone) {
  const std::size_t pages = 4096;
  Fresh memory(pages * kPage);
  ASSERT_NE(memory.bytes(), nullptr);
  Prefaulter prefaulter;
  const auto first = prefaulter.Add(memory.bytes(), pages / 2 * kPage);
  const auto second = prefaulter.Add(memory.bytes() + pages / 2 * kPage, pages / 2 * kPage);
  prefaulter.Claim(first);
  std::memset(memory.bytes(), 0x5A, pages / 2 * kPage);
  prefaulter.Claim(second);
  std::memset(memory.bytes() + pages / 2 * kPage, 0xA5, pages / 2 * kPage);
  prefaulter.Stop();
  for (std::size_t i = 0; i < pages * kPage; i += kPage / 4) {
    ASSERT_EQ(static_cast<unsigned char>(memory.bytes()[i]), i < pages / 2 * kPage ? 0x5A : 0xA5)
        << "byte " << i;
  }
}

TEST(PrefaulterTest, NothingToDoIsClaimedAtOnce) {
  Fresh memory(4 * kPage);
  ASSERT_NE(memory.bytes(), nullptr);
  Prefaulter prefaulter;
  const auto none = prefaulter.Add(memory.bytes() + 1, kPage);  // no whole page inside
  prefaulter.Claim(none);
  EXPECT_EQ(memory.Resident(0, 4 * kPage), 0U);
  prefaulter.Stop();
  prefaulter.Stop();                                            // twice is fine
  const auto late = prefaulter.Add(memory.bytes(), 4 * kPage);  // after Stop: ignored
  prefaulter.Claim(late);
  EXPECT_EQ(memory.Resident(0, 4 * kPage), 0U);
}

}  // namespace
}  // namespace tomekit::importer
