// Aggregation methods as measures: which value types each method takes, the type it yields,
// the collation it compares text under, and how concatenation joins values.
#include <fmt/format.h>

#include <vorel/odata/error_builders.hpp>

#include "lower/apply.hpp"
#include "lower/lower_errors.hpp"
#include "lower/predicate.hpp"

namespace vorel::odata::lower {

namespace {

using catalog::EdmKind;
using catalog::EdmType;
using odata_query::AggregateMethod;

std::optional<std::string_view> bare_column(const ir::ExprArena& arena, ir::ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) return std::nullopt;
  return field->field.path.front().view();
}

// The join strings declared for a property, following "/" paths through navigations.
std::optional<catalog::JoinStrings> property_join_strings(const LoweringContext& context,
                                                          const catalog::EntitySet& scope, std::string_view path) {
  const catalog::EntitySet* current = &scope;
  while (true) {
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) break;
    const auto* navigation = catalog::find_navigation_by_name(current->navigations, path.substr(0, slash));
    if (navigation == nullptr) return std::nullopt;
    current = &set_in_slot(context, navigation->target_slot);
    path.remove_prefix(slash + 1);
  }
  for (const auto& strings : current->join_strings) {
    if (strings.property == path) return strings;
  }
  return std::nullopt;
}

// The collation a text measure compares under: the column's declared one, else the default.
std::optional<ir::Collation> measure_collation(const LoweringContext& context, const catalog::EntitySet& scope,
                                               ir::ExprId value) {
  if (auto column = bare_column(context.plan.exprs(), value)) {
    if (auto entry = find_column_collation(context, scope, *column)) {
      return ir::Collation{.name = {.kind = ir::CollationName::Kind::named, .name = entry->collation},
                           .case_mode = ir::CaseMode::sensitive};
    }
  }
  return context.default_collation();
}

bool usable(const std::optional<ir::SharedText>& text) { return text && !text->view().empty(); }

// The value as text, wrapped in the declared prefix and suffix.
Result<ir::ExprId> decorate_concat_value(LoweringContext& context, ir::ExprId value, const ir::ScalarType& type,
                                         const std::optional<catalog::JoinStrings>& strings) {
  auto& arena = context.plan.exprs();
  if (type.kind != ir::ScalarKind::string) {
    VOREL_LOWER_EXPR(
        cast, arena.add(ir::CastExpr{value, ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string)), std::nullopt}));
    value = cast;
  }
  if (!strings) return value;
  if (usable(strings->prefix)) {
    VOREL_LOWER_EXPR(prefix, arena.add(ir::LiteralExpr{ir::Value::string(strings->prefix->view())}));
    VOREL_LOWER_EXPR(joined, arena.add(ir::CallExpr{ir::Function::concat, {prefix, value}, std::nullopt}));
    value = joined;
  }
  if (usable(strings->suffix)) {
    VOREL_LOWER_EXPR(suffix, arena.add(ir::LiteralExpr{ir::Value::string(strings->suffix->view())}));
    VOREL_LOWER_EXPR(joined, arena.add(ir::CallExpr{ir::Function::concat, {value, suffix}, std::nullopt}));
    value = joined;
  }
  return value;
}

Result<ir::Measure> concat_measure(LoweringContext& context, const ir::SharedText& alias,
                                   std::optional<ir::Collation> collation, ir::ExprId value, const ir::ScalarType& type,
                                   bool distinct, ir::SharedText separator,
                                   const std::optional<catalog::JoinStrings>& strings) {
  VOREL_LOWER_EXPR(copy, context.plan.exprs().copy(value));
  auto argument = decorate_concat_value(context, value, type, strings);
  if (!argument) return std::unexpected(std::move(argument.error()));
  ir::SortKey order{std::nullopt, copy, ir::SortDirection::asc, ir::NullsOrder::first};
  if (distinct) {
    // Distinct values are told apart as they are joined, so the order reads the same text.
    if (!collation) collation = ir::Collation{.name = {.kind = ir::CollationName::Kind::codepoint}};
    auto decorated = decorate_concat_value(context, copy, type, strings);
    if (!decorated) return std::unexpected(std::move(decorated.error()));
    order.expr = *decorated;
    order.collation = collation;
  } else if (type.kind == ir::ScalarKind::string) {
    order.collation = collation;
  }
  ir::Measure measure;
  measure.collation = std::move(collation);
  measure.func = ir::MeasureFn{.kind = ir::MeasureFn::Kind::concat, .separator = std::move(separator)};
  measure.arg = *argument;
  measure.name = alias;
  measure.order.push_back(std::move(order));
  measure.distinct = distinct;
  return measure;
}

// Which methods an encoded key takes: the decimal and padded forms are numbers, the others ids.
bool encoded_method_allowed(const catalog::Codec& codec, AggregateMethod method) {
  const bool numeric_form = std::holds_alternative<catalog::DecimalForm>(codec.form()) ||
                            std::holds_alternative<catalog::PaddedForm>(codec.form());
  switch (method) {
    case AggregateMethod::sum: return numeric_form;
    case AggregateMethod::min:
    case AggregateMethod::max:
    case AggregateMethod::first: return true;
    default: return false;
  }
}

}  // namespace

EdmType edm_type_for_scalar(const ir::ScalarType& type) {
  switch (type.kind) {
    case ir::ScalarKind::boolean: return EdmType::of(EdmKind::boolean);
    case ir::ScalarKind::int64:
    case ir::ScalarKind::enum_: return EdmType::of(EdmKind::int64);
    case ir::ScalarKind::uint128:
      return EdmType::encoded(*catalog::Codec::parse_spec(catalog::StoredType::uint128, "decimal"));
    case ir::ScalarKind::decimal: return EdmType::decimal(type.precision, type.scale);
    case ir::ScalarKind::double_: return EdmType::of(EdmKind::double_);
    case ir::ScalarKind::string:
    case ir::ScalarKind::json: return EdmType::of(EdmKind::string);
    case ir::ScalarKind::date: return EdmType::of(EdmKind::date);
    case ir::ScalarKind::time_of_day: return EdmType::of(EdmKind::time_of_day);
    case ir::ScalarKind::date_time_offset: return EdmType::of(EdmKind::date_time_offset);
    case ir::ScalarKind::duration: return EdmType::of(EdmKind::duration);
    case ir::ScalarKind::guid: return EdmType::of(EdmKind::guid);
    case ir::ScalarKind::binary: return EdmType::of(EdmKind::binary);
  }
  return EdmType::of(EdmKind::string);
}

std::string_view edm_type_name(const EdmType& type) { return type.edm_name(); }

Result<LoweredMeasure> lower_aggregate_measure(LoweringContext& context, const catalog::EntitySet& scope,
                                               std::string_view text, const ir::SharedText& alias, ir::ExprId value,
                                               AggregateMethod method) {
  auto view = lower_navigation_paths(context, scope, value, "$apply");
  if (!view) return std::unexpected(std::move(view.error()));
  const catalog::EntitySet& described =
      std::holds_alternative<Unchanged>(*view) ? scope : std::get<catalog::EntitySet>(*view);
  if (auto done = lower_encoded_keys(context, described.properties, value); !done) {
    return std::unexpected(std::move(done.error()));
  }
  auto types = type_expression(context, described, value, false, text, "$apply");
  if (!types) return std::unexpected(std::move(types.error()));
  const auto& typed = types->types.get(value);
  if (!typed || typed->kind != ir::IrType::Kind::scalar) {
    return std::unexpected(
        apply_invalid_query(fmt::format("`{}`: only primitive values can be aggregated", alias.view())));
  }
  const ir::ScalarType& scalar = typed->scalar;
  const auto column = bare_column(context.plan.exprs(), value);
  EdmType type = edm_type_for_scalar(scalar);
  if (column) {
    if (const auto* property = catalog::find_property_by_name(described.properties, *column)) type = property->type;
  }
  const bool numeric = scalar.kind == ir::ScalarKind::int64 || scalar.kind == ir::ScalarKind::decimal ||
                       scalar.kind == ir::ScalarKind::double_ ||
                       (method == AggregateMethod::sum && scalar.kind == ir::ScalarKind::uint128);
  if (type.kind == EdmKind::encoded && type.codec && !encoded_method_allowed(*type.codec, method)) {
    return std::unexpected(apply_invalid_query(
        fmt::format("`{}`: the property is encoded as {} on the wire; this aggregation does not apply to it",
                    alias.view(), type.codec->type_name())));
  }
  std::optional<catalog::JoinStrings> strings;
  if (column) strings = property_join_strings(context, scope, *column);
  ir::SharedText separator(strings && strings->separator ? strings->separator->view() : std::string_view(", "));

  const bool opaque = scalar.kind == ir::ScalarKind::binary || scalar.kind == ir::ScalarKind::json;
  const std::string_view type_name = edm_type_name(type);
  auto refuse = [&](std::string_view message) {
    return std::unexpected(apply_invalid_query(fmt::format(fmt::runtime(message), alias.view(), type_name)));
  };
  ir::MeasureFn::Kind function = ir::MeasureFn::Kind::count;
  bool distinct = false;
  EdmType result = type;
  bool nullable = true;
  switch (method) {
    case AggregateMethod::sum:
      if (!numeric) return refuse("`{}`: sum and average need a numeric value, not {}");
      function = ir::MeasureFn::Kind::sum;
      if (type.kind != EdmKind::encoded) {
        if (scalar.kind == ir::ScalarKind::double_) result = EdmType::of(EdmKind::double_);
        if (scalar.kind == ir::ScalarKind::int64) result = EdmType::of(EdmKind::int64);
      }
      break;
    case AggregateMethod::average:
      if (!numeric || scalar.kind == ir::ScalarKind::uint128)
        return refuse("`{}`: sum and average need a numeric value, not {}");
      function = ir::MeasureFn::Kind::avg;
      result = scalar.kind == ir::ScalarKind::double_ ? EdmType::of(EdmKind::double_)
                                                      : EdmType::decimal(std::nullopt, std::nullopt);
      break;
    case AggregateMethod::min:
    case AggregateMethod::max:
      if (opaque) return refuse("`{}`: {} values cannot be compared by min or max");
      function = method == AggregateMethod::min ? ir::MeasureFn::Kind::min : ir::MeasureFn::Kind::max;
      break;
    case AggregateMethod::count_distinct:
      if (opaque) return refuse("`{}`: {} values cannot be counted distinct");
      distinct = true;
      result = EdmType::of(EdmKind::int64);
      nullable = false;
      break;
    case AggregateMethod::first:
      // The first value is the smallest one, which every backend can find.
      if (opaque) return refuse("`{}`: {} values cannot be ordered by first");
      function = ir::MeasureFn::Kind::min;
      break;
    case AggregateMethod::concat:
    case AggregateMethod::concat_distinct:
      if (opaque) return refuse("`{}`: {} values cannot be concatenated");
      distinct = method == AggregateMethod::concat_distinct;
      result = EdmType::of(EdmKind::string);
      break;
    case AggregateMethod::count:
      result = EdmType::of(EdmKind::int64);
      nullable = false;
      break;
  }
  std::optional<ir::Collation> collation;
  const bool compares_text = method == AggregateMethod::min || method == AggregateMethod::max ||
                             method == AggregateMethod::count_distinct || method == AggregateMethod::first ||
                             method == AggregateMethod::concat || method == AggregateMethod::concat_distinct;
  if (scalar.kind == ir::ScalarKind::string && compares_text) collation = measure_collation(context, scope, value);
  if (method == AggregateMethod::concat || method == AggregateMethod::concat_distinct) {
    auto measure = concat_measure(context, alias, std::move(collation), value, scalar, distinct, separator, strings);
    if (!measure) return std::unexpected(std::move(measure.error()));
    return LoweredMeasure{std::move(*measure), std::move(result), true};
  }
  ir::Measure measure;
  measure.collation = std::move(collation);
  measure.func.kind = function;
  measure.arg = value;
  measure.name = alias;
  measure.distinct = distinct;
  return LoweredMeasure{std::move(measure), std::move(result), nullable};
}

}  // namespace vorel::odata::lower
