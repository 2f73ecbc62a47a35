#pragma once
// The name resolution and the query operands that the Kelvo condition lowering calls.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/metadata/kelvo_condition.hpp>
#include <vorel/rules/cond.hpp>

namespace vorel::metadata::kelvo {

/// The caller's roles (`auth.roles`); only some operators take it.
struct RolesFact {};
/// The operation being run (`context.operationType`); only some operators take it.
struct OperationTypeFact {};

using ResolvedName = std::variant<rules::Cond, RolesFact, OperationTypeFact>;

/// One resolved navigation step and the data source it reaches.
struct NavTarget {
  rules::RelationStep step;
  std::string set;
};

/// The related rows a query denotes.
struct RelatedRows {
  std::vector<rules::RelationStep> hops;  // exactly one step
  std::string set;
  rules::RecordRef root;
  std::optional<rules::Cond> filter;
};

template <class T>
using Lowered = std::expected<T, std::string>;

/// Resolves a `fieldName` or `valuePath` text.
[[nodiscard]] Lowered<ResolvedName> resolve_condition_name(const CriteriaScope& scope, std::string_view name);
/// Resolves one hop from `data_source`: a related data source's name, or `fk:Set`.
[[nodiscard]] Lowered<NavTarget> resolve_nav_hop(const rules::NameResolver& resolver, std::string_view data_source,
                                                 std::string_view hop);
/// Splits at every `.`, keeping empty pieces.
[[nodiscard]] std::vector<std::string_view> split_str_by_char(std::string_view text);

/// Lowers the query of `exists`, `notExists` or an aggregating operand into the rows it reaches.
[[nodiscard]] Lowered<RelatedRows> lower_related_query(const CriteriaScope& scope, const platform::Json& query);
/// Lowers a `valueQuery` (value_query set) or a `fieldQuery` into one value.
[[nodiscard]] LoweredCondition lower_query_operand(const CriteriaScope& scope, const platform::Json& query,
                                                   bool value_query);

/// Returns whether sums and averages accept the type.
[[nodiscard]] bool is_summable(const ir::ScalarType& type) noexcept;
/// Returns whether minimums and maximums accept the type.
[[nodiscard]] bool is_ordered(const ir::ScalarType& type) noexcept;

}  // namespace vorel::metadata::kelvo
