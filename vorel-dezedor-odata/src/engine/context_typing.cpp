#include <vorel/odata/request_context.hpp>

#include <fmt/format.h>

namespace vorel::odata {
namespace {

using ir::ScalarKind;

struct ItemText {
  bool accepted = false;
  std::string text;
};

// The text an item of an accepted kind carries for a declared type that converts from text.
ItemText text_for(const ScalarKind kind, const ContextItem& item) {
  if (kind == ScalarKind::decimal) {
    if (const auto* integer = std::get_if<ContextItem::Integer>(&item.value)) return {true, integer->text};
    if (const auto* decimal = std::get_if<ContextItem::Decimal>(&item.value)) return {true, decimal->text};
    return {};
  }
  if (const auto* string = std::get_if<ContextItem::String>(&item.value)) return {true, string->text};
  if (const auto* token = std::get_if<ContextItem::Token>(&item.value)) return {true, token->text};
  return {};
}

[[nodiscard]] std::expected<ir::Value, std::string> type_item(const ContextDeclaration& declaration, const ContextItem& item) {
  if (const auto* unsupported = std::get_if<ContextItem::Unsupported>(&item.value)) {
    return std::unexpected(fmt::format("{} is not a context value (values are scalars)", unsupported->description));
  }
  const auto expected = [&] { return std::unexpected(fmt::format("{} expected", context_type_name(declaration.type))); };
  switch (declaration.type.kind) {
    case ScalarKind::boolean:
      if (const auto* flag = std::get_if<ContextItem::Boolean>(&item.value)) return ir::Value::boolean(flag->value);
      return expected();
    case ScalarKind::int64:
      if (const auto* integer = std::get_if<ContextItem::Integer>(&item.value)) return ir::Value::int64(integer->value);
      return expected();
    case ScalarKind::string:
      if (auto text = text_for(ScalarKind::string, item); text.accepted) return ir::Value::string(text.text);
      return expected();
    default: {
      auto text = text_for(declaration.type.kind, item);
      if (!text.accepted) return expected();
      return context_value_from_text(declaration.type, text.text);
    }
  }
}

}  // namespace

std::string_view context_type_name(const ir::ScalarType& type) noexcept {
  switch (type.kind) {
    case ScalarKind::boolean: return "Edm.Boolean";
    case ScalarKind::int64: return "Edm.Int64";
    case ScalarKind::decimal: return "Edm.Decimal";
    case ScalarKind::date: return "Edm.Date";
    case ScalarKind::guid: return "Edm.Guid";
    default: return "Edm.String";
  }
}

std::expected<ir::Value, std::string> context_value_from_text(const ir::ScalarType& type, std::string_view text) {
  auto value = ir::Value::parse_scalar(type, text);
  if (!value || value->is_null()) return std::unexpected(fmt::format("`{}` is not a valid {}", text, context_type_name(type)));
  return std::move(*value);
}

Result<std::map<std::string, ir::Value, std::less<>>> type_context_values(
    const std::vector<ContextDeclaration>& declarations, const std::vector<ContextMember>& members) {
  std::map<std::string, ir::Value, std::less<>> values;
  for (const auto& member : members) {
    const ContextDeclaration* declaration = nullptr;
    for (const auto& candidate : declarations) {
      if (candidate.name == member.key) declaration = &candidate;
    }
    if (declaration == nullptr) {
      return std::unexpected(
          context_header_error(fmt::format("`{}` is not a context value this service declares", member.key)));
    }
    auto value = type_item(*declaration, member.item);
    if (!value) return std::unexpected(context_header_error(fmt::format("context value `{}`: {}", member.key, value.error())));
    values.insert_or_assign(member.key, std::move(*value));
  }
  for (const auto& declaration : declarations) {
    if (declaration.required && !values.contains(declaration.name)) {
      return std::unexpected(context_header_error(fmt::format("the context value `{}` is required", declaration.name)));
    }
  }
  return values;
}

std::map<std::string, ir::ScalarType, std::less<>> context_types(const std::vector<ContextDeclaration>& declarations) {
  std::map<std::string, ir::ScalarType, std::less<>> types;
  for (const auto& declaration : declarations) types.emplace(declaration.name, declaration.type);
  return types;
}

}  // namespace vorel::odata
