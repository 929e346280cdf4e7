#pragma once

#include <string>

#include "config/config.h"
#include "error/error.h"

namespace tomekit::config {

// How the program reaches its database server, beside the account in Config: TOMEKIT_DBTLS,
// TOMEKIT_DBTLSCA and TOMEKIT_DBTIMEOUT. They are not part of the missing-settings report.
struct ConnectionSettings {
  enum class Tls { Default, Off, Prefer, Require, Verify };
  // Default: the store chooses by the host (off for loopback, prefer elsewhere).
  Tls tls = Tls::Default;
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
