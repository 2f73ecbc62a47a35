#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorel::catalog {

/// Returns the message for an uploaded file above the maximum size: the configured text, or the
/// default one, with ${uploadedFileName}, ${uploadedFileSize} and ${maxFileSize} filled in.
[[nodiscard]] std::string upload_size_message(std::optional<std::string_view> configured, std::string_view file_name,
                                              std::uint64_t file_size, std::uint64_t max_size);

}  // namespace vorel::catalog
