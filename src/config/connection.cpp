/*
 * Reads the TLS mode, the CA file and the timeout through a Lookup, leaving the default for an
 * absent variable and stopping at the first value it refuses.
 */
#include "config/connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

namespace tomekit::config {

namespace {

// Matched exactly, case included: Verify is refused. The error text below spells these names out
// by hand, so a new mode needs both.
constexpr std::array<std::pair<std::string_view, Tls>, 4> kTlsModes{{
    {"off", Tls::Off},
    {"prefer", Tls::Prefer},
    {"require", Tls::Require},
    {"verify", Tls::Verify},
}};

}  // namespace

Result<ConnectionSettings> LoadConnectionSettings(const Lookup& lookup) {
  ConnectionSettings s;
  if (const auto v = lookup("TOMEKIT_DBTLS")) {
    const auto* const found = std::find_if(kTlsModes.begin(), kTlsModes.end(),
                                           [&](const auto& mode) { return mode.first == *v; });
    if (found == kTlsModes.end()) {
      return Fail(fmt::format(
          "config: TOMEKIT_DBTLS is '{}'; it takes off, prefer, require or verify", *v));
    }
    s.tls = found->second;
  }
  if (auto v = lookup("TOMEKIT_DBTLSCA")) s.tlsCA = std::move(*v);
  if (const auto v = lookup("TOMEKIT_DBTIMEOUT")) {
    int seconds = 0;
    const char* const end = v->data() + v->size();
    const auto [ptr, ec] = std::from_chars(v->data(), end, seconds);
    // from_chars stops at the first character that is not part of the number, so 2.5 leaves ptr at
    // the dot and is refused; 99999999999 overflows int and comes back in ec.
    if (v->empty() || ec != std::errc() || ptr != end || seconds < 1 ||
        seconds > kMaxTimeoutSeconds) {
      return Fail(fmt::format(
          "config: TOMEKIT_DBTIMEOUT is '{}'; it takes a whole number of seconds from 1 to {}", *v,
          kMaxTimeoutSeconds));
    }
    s.timeoutSeconds = seconds;
  }
  return s;
}

Result<ConnectionSettings> LoadConnectionSettings() {
  return LoadConnectionSettings(FromEnvironment);
}

}  // namespace tomekit::config
