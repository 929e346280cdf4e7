#pragma once

#include <cstring>
#include <string>

namespace tomekit {

// The system's reason for an errno value, in English whatever the locale, with its first letter
// in lower case as error texts are written here ("no such file or directory", "remote I/O error").
inline std::string SystemReason(int err) {
  const char* text = strerrordesc_np(err);
  std::string reason = text != nullptr ? text : "errno " + std::to_string(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

}  // namespace tomekit
