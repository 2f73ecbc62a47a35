#pragma once
// The TLS options a SQL provider connects with, taken from a database section.
#include <cstdint>
#include <optional>
#include <string>

#include <vorel/config/database_section.hpp>

namespace vorel::backend {

struct TlsOptions {
  std::optional<std::string> ca_file;
  bool strict = false;
  std::uint8_t mode = 1;  // 0 disable, 1 prefer, 2 require, 3 verify-ca, 4 verify-full
  friend bool operator==(const TlsOptions&, const TlsOptions&) = default;
};

/// Returns the section's TLS options; an absent `tls` is `prefer`. `strict` is the caller's.
[[nodiscard]] inline TlsOptions tls_options(const config::DatabaseSection& section, bool strict) {
  return TlsOptions{.ca_file = section.ca_file,
                    .strict = strict,
                    .mode = std::uint8_t(section.tls.value_or(config::TlsSetting::prefer))};
}

}  // namespace vorel::backend
