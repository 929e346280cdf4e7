/*
 * Picks the encryption mode of a connection: the one set in the options, or else one that depends
 * on the host. The host is judged by its text alone, without a name lookup.
 */
#include "database/connect_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tomekit::database {

bool IsLoopbackHost(std::string_view host) {
  std::string name(host);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "localhost" || name == "localhost.") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // Bytes 12 to 15 of a mapped address hold the IPv4 address.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

Tls EffectiveTls(const ConnectOptions& options, std::string_view host) {
  if (options.tls) return *options.tls;
  return IsLoopbackHost(host) ? Tls::Off : Tls::Prefer;
}

std::string_view TlsName(Tls tls) {
  static constexpr std::array<std::string_view, 4> kNames{"off", "prefer", "require", "verify"};
  // The mode's number is the index, so kNames must keep the order of Tls's enumerators.
  return kNames[static_cast<std::size_t>(tls)];
}

}  // namespace tomekit::database
