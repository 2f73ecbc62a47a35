#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/fwd.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata_query {
struct ParseLimits;
}  // namespace vorel::odata_query

namespace vorel::odata {

/// What the caller's access policy allows to be read; the read side supplies it per request.
class CalculationAccess {
 public:
  virtual ~CalculationAccess() = default;
  /// Returns nothing when the caller may read the set, else the refusal.
  [[nodiscard]] virtual Result<void> authorize_set_read(std::string_view set) const = 0;
  /// Returns whether the field of the set is hidden from the caller; a policy failure is the error.
  [[nodiscard]] virtual Result<bool> field_restricted(std::string_view set, std::string_view field) const = 0;
};

/// Shared by the checks of one request.
struct CalculationContext {
  const catalog::ServiceCatalog& catalog;
  const CalculationAccess& access;
  bool locate = true;  // off for options nested in $expand
};

/// Checks one property path from `set`; gives the set the path reaches when every segment is a
/// navigation.
[[nodiscard]] Result<std::optional<std::string>> authorize_calculation(const CalculationContext& context,
                                                                       std::string_view set,
                                                                       const std::vector<std::string>& segments,
                                                                       std::string_view label);

/// Checks every property path of an expression, following lambda variables to their sets.
[[nodiscard]] Result<void> authorize_expression(const CalculationContext& context, std::string_view set,
                                                const ir::ExprArena& arena, ir::ExprId root,
                                                std::string_view option, std::string_view label,
                                                std::size_t span_base = 0);

/// Checks one grouping path of $apply, given as "/"-separated text with its span.
[[nodiscard]] Result<void> authorize_grouping_path(const CalculationContext& context, std::string_view set,
                                                   std::string_view path, std::size_t start, std::size_t end);

/// Checks every field that $apply and $compute read, groupings, aggregations, sorts and the
/// values of related aggregates included; malformed options are left to the lowering.
[[nodiscard]] Result<void> authorize_apply_and_compute(const CalculationContext& context, std::string_view set,
                                                       const std::optional<std::string>& apply,
                                                       const std::optional<std::string>& compute,
                                                       const odata_query::ParseLimits& limits);

/// Gives a refusal the option name and the span of the node it concerns, when asked to locate.
[[nodiscard]] ODataError locate_calculation_error(ODataError error, bool locate, std::string_view option,
                                                  const ir::ExprArena& arena, ir::ExprId node, std::size_t span_base);

}  // namespace vorel::odata
