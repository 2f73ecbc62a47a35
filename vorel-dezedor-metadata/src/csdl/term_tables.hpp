#pragma once
// The fixed term declarations of the own vocabulary: the client terms, the rule terms and the
// service terms, each list in its declaration order.
#include <span>
#include <string_view>

namespace vorel::metadata {

/// One fixed term: `type` is the element type when `collection` is set.
struct TermRow {
  std::string_view name;
  std::string_view type;
  bool collection = false;
  std::span<const std::string_view> applies_to;
  std::string_view description;
};

/// The 38 terms that carry client attributes and what the CSDL cannot say of a property or type.
[[nodiscard]] std::span<const TermRow> client_term_rows() noexcept;

/// The six terms that publish rules.
[[nodiscard]] std::span<const TermRow> rule_term_rows() noexcept;

/// The 17 terms used on responses, error details, entity sets and the container.
[[nodiscard]] std::span<const TermRow> service_term_rows() noexcept;

}  // namespace vorel::metadata
