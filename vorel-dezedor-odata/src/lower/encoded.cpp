// Comparisons and `in` lists against encoded keys compare the stored integers.
#include <fmt/format.h>

#include <vorel/catalog/key_value.hpp>

#include "lower/lower_errors.hpp"
#include "lower/predicate.hpp"

namespace vorel::odata::lower {

namespace {

struct EncodedColumn {
  std::string name;
  catalog::Codec codec;
};

std::optional<EncodedColumn> encoded_column_of(const std::vector<catalog::CatalogProperty>& properties,
                                               const ir::ExprNode& node) {
  const auto* field = node.get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.var || field->field.path.size() != 1) return std::nullopt;
  const auto* property = catalog::find_property_by_name(properties, field->field.path.front().view());
  if (property == nullptr || property->type.kind != catalog::EdmKind::encoded || !property->type.codec) {
    return std::nullopt;
  }
  return EncodedColumn{std::string(property->name.view()), *property->type.codec};
}

ODataError encoded_refusal(const EncodedColumn& column, std::string_view construct) {
  return invalid_query(fmt::format("`{}` is encoded as {} on the wire (a string over a stored {}), so it cannot be used "
                                   "in {}; compare it with a string literal, use `in`, or sort by it",
                                   column.name, column.codec.type_name(),
                                   catalog::stored_type_name(column.codec.stored()), construct))
      .with_target(column.name);
}

bool is_string_function(ir::Function function) {
  switch (function) {
    case ir::Function::concat:
    case ir::Function::contains:
    case ir::Function::startswith:
    case ir::Function::endswith:
    case ir::Function::indexof:
    case ir::Function::length:
    case ir::Function::substring:
    case ir::Function::tolower:
    case ir::Function::toupper:
    case ir::Function::trim: return true;
    default: return false;
  }
}

std::string construct_of(const ir::ExprArena& arena, ir::ExprId id) {
  const auto& link = arena.link(id);
  if (link.kind != ir::Link::Kind::child) return "this position";
  const auto& parent = arena.node(link.parent);
  switch (parent.kind()) {
    case ir::ExprKind::neg:
    case ir::ExprKind::arith: return "arithmetic";
    case ir::ExprKind::regex:
    case ir::ExprKind::like: return "text matching";
    case ir::ExprKind::cast:
    case ir::ExprKind::is_of: return "casts";
    case ir::ExprKind::call: {
      const auto function = parent.get_if<ir::CallExpr>()->func;
      if (is_string_function(function)) {
        return fmt::format("string functions such as `{}`", ir::function_name(function));
      }
      return fmt::format("`{}`", ir::function_name(function));
    }
    default: return "this position";
  }
}

Result<ir::Value> decode_encoded_text(const EncodedColumn& column, std::string_view text) {
  auto value = catalog::decode_key_value(column.name, column.codec, text);
  if (!value) return std::unexpected(invalid_query(value.error().message).with_target(column.name));
  return std::move(*value);
}

// Returns whether the operand was a string literal and now holds the stored value.
Result<bool> decode_encoded_operand(LoweringContext& context, const EncodedColumn& column, ir::ExprId operand) {
  auto& arena = context.plan.exprs();
  const auto* literal = arena.node(operand).get_if<ir::LiteralExpr>();
  if (literal == nullptr) return std::unexpected(encoded_refusal(column, "a comparison with a computed value"));
  if (literal->value.is_null()) return false;
  const auto* text = literal->value.get_if<ir::StringValue>();
  if (text == nullptr) {
    return std::unexpected(
        invalid_query(fmt::format("`{}` is encoded as {} on the wire: compare it with a string literal", column.name,
                                  column.codec.type_name()))
            .with_target(column.name));
  }
  auto stored = decode_encoded_text(column, text->text.view());
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (auto replaced = arena.replace(operand, ir::LiteralExpr{std::move(*stored)}); !replaced) {
    return std::unexpected(ir_error_to_odata(replaced.error()));
  }
  return true;
}

Result<void> decode_in(LoweringContext& context, const EncodedColumn& column, ir::ExprId id) {
  auto& arena = context.plan.exprs();
  ir::InExpr in = *arena.node(id).get_if<ir::InExpr>();
  if (const auto* list = std::get_if<ir::InList>(&in.set)) {
    for (ir::ExprId item : list->items) {
      if (auto decoded = decode_encoded_operand(context, column, item); !decoded) {
        return std::unexpected(std::move(decoded.error()));
      }
    }
  } else if (const auto* collection = std::get_if<ir::InCollection>(&in.set)) {
    const auto* literal = arena.node(collection->collection).get_if<ir::LiteralExpr>();
    const auto* values = literal ? literal->value.get_if<ir::CollectionValue>() : nullptr;
    if (values == nullptr) return std::unexpected(encoded_refusal(column, "`in` over a computed collection"));
    std::vector<ir::Value> decoded;
    for (const auto& value : values->items) {
      if (value.is_null()) {
        decoded.push_back(ir::Value::null());
      } else if (const auto* text = value.get_if<ir::StringValue>()) {
        auto stored = decode_encoded_text(column, text->text.view());
        if (!stored) return std::unexpected(std::move(stored.error()));
        decoded.push_back(std::move(*stored));
      } else {
        return std::unexpected(
            invalid_query(fmt::format("`{}` is encoded as {} on the wire: its `in` list holds strings", column.name,
                                      column.codec.type_name()))
                .with_target(column.name));
      }
    }
    const auto element = column.codec.stored() == catalog::StoredType::uint128
                             ? ir::ScalarType::of(ir::ScalarKind::uint128)
                             : ir::ScalarType::of(ir::ScalarKind::int64);
    auto made = ir::CollectionValue::make(element, std::move(decoded));
    if (!made) return std::unexpected(lowering_fault(made.error().text()));
    if (auto replaced = arena.replace(collection->collection,
                                      ir::LiteralExpr{ir::Value(ir::Value::Storage(std::move(*made)))});
        !replaced) {
      return std::unexpected(ir_error_to_odata(replaced.error()));
    }
  } else {
    return std::unexpected(encoded_refusal(column, "a sub-query"));
  }
  if (in.collation) {
    in.collation.reset();
    if (auto replaced = arena.replace(id, std::move(in)); !replaced) return std::unexpected(ir_error_to_odata(replaced.error()));
  }
  return {};
}

bool same_encoding(const catalog::Codec& a, const catalog::Codec& b) { return a == b; }

}  // namespace

Result<void> lower_encoded_keys(LoweringContext& context, const std::vector<catalog::CatalogProperty>& properties,
                                ir::ExprId root) {
  bool any = false;
  for (const auto& property : properties) any = any || (property.type.kind == catalog::EdmKind::encoded && property.type.codec);
  if (!any) return {};
  auto& arena = context.plan.exprs();
  std::vector<std::pair<ir::ExprId, bool>> stack{{root, true}};
  while (!stack.empty()) {
    const auto [id, allowed] = stack.back();
    stack.pop_back();
    const ir::ExprNode node = arena.node(id);
    if (auto column = encoded_column_of(properties, node)) {
      if (!allowed) return std::unexpected(encoded_refusal(*column, construct_of(arena, id)));
      continue;
    }
    if (const auto* compare = node.get_if<ir::CompareExpr>()) {
      auto left = encoded_column_of(properties, arena.node(compare->lhs));
      auto right = encoded_column_of(properties, arena.node(compare->rhs));
      if (left && right) {
        if (same_encoding(left->codec, right->codec)) continue;
        return std::unexpected(
            invalid_query(fmt::format("`{}` ({}) and `{}` ({}) have different encodings, so they cannot be compared",
                                      left->name, left->codec.type_name(), right->name, right->codec.type_name()))
                .with_target(right->name));
      }
      if (left || right) {
        auto decoded = decode_encoded_operand(context, left ? *left : *right, left ? compare->rhs : compare->lhs);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        if (*decoded && compare->collation) {
          ir::CompareExpr plain = *compare;
          plain.collation.reset();
          if (auto replaced = arena.replace(id, std::move(plain)); !replaced) {
            return std::unexpected(ir_error_to_odata(replaced.error()));
          }
        }
        continue;
      }
      stack.emplace_back(compare->lhs, false);
      stack.emplace_back(compare->rhs, false);
      continue;
    }
    if (const auto* test = node.get_if<ir::IsNullExpr>()) {
      stack.emplace_back(test->operand, true);
      continue;
    }
    if (const auto* in = node.get_if<ir::InExpr>()) {
      if (auto column = encoded_column_of(properties, arena.node(in->needle))) {
        if (auto decoded = decode_in(context, *column, id); !decoded) return decoded;
        continue;
      }
    }
    for (ir::ExprId child : node.children()) stack.emplace_back(child, false);
  }
  return {};
}

}  // namespace vorel::odata::lower
