#pragma once

#include <optional>
#include <string>

#include "config/config.h"
#include "error/error.h"

namespace tomekit::config {

// How a connection is encrypted. The one list of the modes: the store takes it from here.
enum class Tls {
  Off,      // in the clear
  Prefer,   // encrypted when the server offers it
  Require,  // encrypted or not at all; the certificate is not checked
  Verify,   // encrypted, with the certificate and host name checked against the CA
};

// How the program reaches its database server, beside the account in Config: TOMEKIT_DBTLS,
// TOMEKIT_DBTLSCA and TOMEKIT_DBTIMEOUT. They are not part of the missing-settings report.
struct ConnectionSettings {
  // Nothing: the store chooses by the host (off for loopback, prefer elsewhere).
  std::optional<Tls> tls;
  // The CA file that verify checks the server against; empty for the system's CA store.
  std::string tlsCA;
  // For connecting and for each read and write.
  int timeoutSeconds = 10;
};

inline constexpr int kMaxTimeoutSeconds = 3600;

// A value that does not parse is an error naming the variable and the values it takes.
[[nodiscard]] Result<ConnectionSettings> LoadConnectionSettings(const Lookup& lookup);
// The same, from the process environment.
[[nodiscard]] Result<ConnectionSettings> LoadConnectionSettings();

}  // namespace tomekit::config
