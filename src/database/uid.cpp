#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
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

// The UUID text of 16 random bytes, made a version 4 UUID of the RFC 4122 variant.
std::string UUIDText(std::span<unsigned char, kUIDBytes> b) {
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:"
      "02x}"
      "{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

}  // namespace

std::vector<std::string> NewBookUIDs(std::size_t n) {
  std::vector<unsigned char> bytes(n * kUIDBytes);
  // Without any random source two books could share an identifier and the second would be
  // taken for the first: better to stop.
  if (!RandomBytes(bytes)) std::abort();
  std::vector<std::string> uids;
  uids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    uids.push_back(UUIDText(std::span(bytes).subspan(i * kUIDBytes).first<kUIDBytes>()));
  }
  return uids;
}

std::string NewBookUID() {
  return std::move(NewBookUIDs(1).front());
}

}  // namespace tomekit::database
