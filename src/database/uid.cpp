#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/store.h"

namespace tomekit::database {

namespace {

constexpr std::size_t kUIDBytes = 16;

// Fills bytes from the kernel's random source; /dev/urandom where getrandom is missing.
bool RandomBytes(std::span<unsigned char> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == bytes.size()) return true;
  std::ifstream in("/dev/urandom", std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return in.gcount() == static_cast<std::streamsize>(bytes.size());
}

// The text of a UUID as bytes b: 8-4-4-4-12 hex digits. Written by hand: an import makes one for
// every book, and a format call for each took a tenth of the client's time.
std::string UUIDText(const std::array<unsigned char, kUIDBytes>& b) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < kUIDBytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // past a dash
    out[at++] = kHex[b[i] >> 4U];
    out[at++] = kHex[b[i] & 0x0FU];
  }
  return out;
}

}  // namespace

// Version 7 UUIDs (RFC 9562): the time in milliseconds, then 74 random bits, which the n of one
// call count up from a random start (its top bit clear, so that they never run over). They
// follow each other, so the server adds them at the end of its unique index, not all over it.
std::vector<std::string> NewBookUIDs(std::size_t n) {
  std::array<unsigned char, 10> random{};
  // Without any random source two books could share an identifier and the second would be
  // taken for the first: better to stop.
  if (!RandomBytes(random)) std::abort();
  std::uint64_t high = ((random[0] & 0x07U) << 8U) | random[1];  // 12 bits, the top one clear
  std::uint64_t low = 0;                                         // 62 bits
  for (std::size_t i = 2; i < random.size(); ++i) low = (low << 8U) | random[i];
  low &= (std::uint64_t{1} << 62U) - 1;
  const auto ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  std::vector<std::string> uids;
  uids.reserve(n);
  std::array<unsigned char, kUIDBytes> b{};
  for (std::size_t i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (40U - 8U * i));
  for (std::size_t k = 0; k < n; ++k) {
    b[6] = static_cast<unsigned char>(0x70U | (high >> 8U));
    b[7] = static_cast<unsigned char>(high);
    b[8] = static_cast<unsigned char>(0x80U | (low >> 56U));
    for (std::size_t i = 9; i < kUIDBytes; ++i) {
      b[i] = static_cast<unsigned char>(low >> (8U * (kUIDBytes - 1 - i)));
    }
    uids.push_back(UUIDText(b));
    if (++low == std::uint64_t{1} << 62U) {
      low = 0;
      ++high;
    }
  }
  return uids;
}

std::string NewBookUID() {
  return std::move(NewBookUIDs(1).front());
}

}  // namespace tomekit::database
