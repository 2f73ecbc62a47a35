#pragma once
// The predicate pipeline: filter texts parsed into the plan's arena, then lambdas, navigation
// paths, collations and encoded keys rewritten into what backends run, then typed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/ir/typing.hpp>
#include <vorel/odata_query/parse.hpp>

#include "lower/lowering_context.hpp"

namespace vorel::odata::lower {

/// The parser's limits for one option text: the request's aliases plus every alias the text
/// names that the request leaves out (read as null), the engine's list and nesting limits.
[[nodiscard]] odata_query::ParseLimits new_parse_context(const LoweringContext& context, std::string_view text);
/// Returns the alias names an option text refers to, outside quoted strings.
[[nodiscard]] std::vector<std::string> find_parameter_aliases(std::string_view text);

/// Parses `text` as a filter into the plan's arena and lowers it over `set`. With `check_restrictions`
/// the set's filter restrictions apply (a client's $filter).
[[nodiscard]] Result<ir::ExprId> lower_filter_text(LoweringContext& context, const catalog::EntitySet& set,
                                                   std::string_view text, std::string_view label,
                                                   bool check_restrictions);
/// Rewrites the tree under `root` in place and types it as a predicate over `set`.
[[nodiscard]] Result<void> lower_predicate(LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root,
                                           std::string_view text, std::string_view label);

/// Refuses lambdas nested deeper than the engine allows.
[[nodiscard]] Result<void> check_lambda_depth(const LoweringContext& context, ir::ExprId root, std::string_view label);

/// One property reference of an expression; indirect when rooted at a lambda variable or
/// reached through a navigation.
struct PropertyReference {
  ir::ExprId node;
  const catalog::EntitySet* set;
  std::string_view name;
  bool indirect;
};
/// Lists the property references under `root` in walk order, each with the set that holds it.
[[nodiscard]] std::vector<PropertyReference> property_references(const LoweringContext& context,
                                                                 const catalog::EntitySet& set, ir::ExprId root);
/// Refuses a filter that reads a property its set may not be filtered on.
[[nodiscard]] Result<void> check_filter_restrictions(const LoweringContext& context, const catalog::EntitySet& set,
                                                     ir::ExprId root);

/// any, all and $count over navigations become correlated sub-plans; null tests of single-valued
/// navigations become NOT EXISTS.
[[nodiscard]] Result<void> lower_lambdas(LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root,
                                         std::string_view text, std::string_view label);

/// Refuses a lambda body that reads anything but its own variable and those of lambdas inside it.
[[nodiscard]] Result<void> check_lambda_variable(const ir::ExprArena& arena, ir::ExprId body, ir::VarId own,
                                                 std::string_view navigation, std::string_view label);
/// Turns the paths of a lambda's variable into paths of the row being read.
[[nodiscard]] Result<void> rebind_lambda_variable(ir::ExprArena& arena, ir::ExprId body, ir::VarId var);

/// The set description the passes after the navigation pass resolve properties in.
struct Unchanged {};
using SetView = std::variant<Unchanged, catalog::EntitySet>;

/// Turns paths through single-valued navigations into flat columns of the scope.
[[nodiscard]] Result<SetView> lower_navigation_paths(LoweringContext& context, const catalog::EntitySet& set,
                                                     ir::ExprId root, std::string_view label);
/// Registers the flat column of a path of two or more segments; none when the path stays.
[[nodiscard]] Result<std::optional<ir::SharedText>> resolve_path(LoweringContext& context,
                                                                 const catalog::EntitySet& set,
                                                                 const std::vector<ir::SharedText>& segments);
/// The set with the scope's joined and computed columns as properties, when it has any.
[[nodiscard]] SetView widen_set(const LoweringContext& context, const catalog::EntitySet& set);
/// Turns typing issues into the refusal that says why.
[[nodiscard]] ODataError report_type_error(const ir::ExprArena& arena, std::string_view label, std::string_view text,
                                           const catalog::EntitySet& set, const std::vector<ir::TypingIssue>& issues);
/// Percent-decodes; none for a bad escape or bytes that are not UTF-8.
[[nodiscard]] std::optional<std::string> percent_decode_utf8(std::string_view bytes);

/// Puts the columns' declared collations on the case-insensitive functions.
[[nodiscard]] Result<void> lower_collations(LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root);
/// Returns the collation entry of a column, following "/" paths through navigations.
[[nodiscard]] std::optional<catalog::CollationOverride> find_column_collation(const LoweringContext& context,
                                                                             const catalog::EntitySet& set,
                                                                             std::string_view column);

/// Decodes string literals compared with encoded keys into their stored integers.
[[nodiscard]] Result<void> lower_encoded_keys(LoweringContext& context,
                                              const std::vector<catalog::CatalogProperty>& properties, ir::ExprId root);

/// What the names of a predicate over a set mean to typing.
class SetTypingEnv final : public ir::TypeEnv {
 public:
  SetTypingEnv(const catalog::EntitySet& set, const std::vector<ir::PlanId>& subqueries)
      : set_(set), subqueries_(subqueries) {}
  std::optional<ir::TypedField> field_type(std::optional<std::string_view> struct_name, std::string_view field) override;
  std::optional<ir::TypedField> subplan_column(ir::PlanId plan) override;
  std::optional<ir::IrType> row_type() override { return std::nullopt; }
  std::optional<std::int64_t> enum_member(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<ir::Collation> field_collation(std::optional<std::string_view> struct_name,
                                               std::string_view field) override;

 private:
  const catalog::EntitySet& set_;
  const std::vector<ir::PlanId>& subqueries_;
};

/// Types `root` over `set` (as a predicate, or as a value), settling unresolved collations once.
[[nodiscard]] Result<ir::ExprTypes> type_expression(LoweringContext& context, const catalog::EntitySet& set,
                                                    ir::ExprId root, bool predicate, std::string_view text,
                                                    std::string_view label);

}  // namespace vorel::odata::lower
