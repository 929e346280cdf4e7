#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "config/connection.h"

namespace tomekit::database {

// How a connection is encrypted: the settings' modes.
using Tls = config::Tls;

// How connections to the server are made. The defaults are those of a program started without
// the settings.
struct ConnectOptions {
  // Nothing: Prefer, but Off for a loopback host, where there is no network to protect.
  std::optional<Tls> tls;
  // The CA file for Verify; empty for the system's CA store.
  std::string tlsCA;
  // For connecting, and for each read and each write on the connection.
  std::chrono::seconds timeout{10};
};

// localhost, 127.0.0.0/8 and ::1 (also as ::ffff:127.x.x.x).
[[nodiscard]] bool IsLoopbackHost(std::string_view host);

// The mode a connection to host uses.
[[nodiscard]] Tls EffectiveTls(const ConnectOptions& options, std::string_view host);

// "off", "prefer", "require" or "verify".
[[nodiscard]] std::string_view TlsName(Tls tls);

}  // namespace tomekit::database
