#pragma once
// Conditions written as Kelvo criteria (when a field is visible, read-only, editable or required,
// when a validator applies, when an operation binding may run) lowered into rule conditions.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vorel/platform/json.hpp>
#include <vorel/rules/cond.hpp>

namespace vorel::rules {
class NameResolver;
}

namespace vorel::metadata {

/// What a condition is lowered against; borrowed for one call.
struct CriteriaScope {
  std::optional<std::string_view> query_set;  // the related rows' data source, inside a query's criteria
  const rules::NameResolver& resolver;
  std::span<const std::string> context_values;  // names of the service's declared request-context values
  std::string_view current_set;
  std::optional<std::string_view> default_field;
};

/// A rule condition, or the reason text (a noun phrase naming what has no rule form).
using LoweredCondition = std::expected<rules::Cond, std::string>;

/// Lowers one criterion; the first part without a rule form ends the lowering with its reason.
[[nodiscard]] LoweredCondition lower_kelvo_condition(const CriteriaScope& scope, const platform::Json& criterion);

/// Converts a criterion value into a literal: numbers become Int64, then Decimal, then Double,
/// whichever reads the exact text first; arrays and objects are refused.
[[nodiscard]] LoweredCondition kelvo_literal(const platform::Json& value);

}  // namespace vorel::metadata
