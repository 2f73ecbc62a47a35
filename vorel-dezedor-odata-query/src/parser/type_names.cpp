// Type names of cast and isof: Edm primitives, named types, Collection(...).
#include <array>

#include <fmt/format.h>

#include "parser/query_parser.hpp"

namespace vorel::odata_query {
namespace {

struct Primitive {
  std::string_view name;
  ir::ScalarKind kind;
  std::optional<ir::IntWidth> width;
};

constexpr std::array<Primitive, 16> primitives{{
    {"Edm.Boolean", ir::ScalarKind::boolean, {}},
    {"Edm.Byte", ir::ScalarKind::int64, ir::IntWidth::byte},
    {"Edm.SByte", ir::ScalarKind::int64, ir::IntWidth::sbyte},
    {"Edm.Int16", ir::ScalarKind::int64, ir::IntWidth::int16},
    {"Edm.Int32", ir::ScalarKind::int64, ir::IntWidth::int32},
    {"Edm.Int64", ir::ScalarKind::int64, {}},
    {"Edm.Decimal", ir::ScalarKind::decimal, {}},
    {"Edm.Double", ir::ScalarKind::double_, {}},
    {"Edm.Single", ir::ScalarKind::double_, {}},
    {"Edm.String", ir::ScalarKind::string, {}},
    {"Edm.Date", ir::ScalarKind::date, {}},
    {"Edm.TimeOfDay", ir::ScalarKind::time_of_day, {}},
    {"Edm.DateTimeOffset", ir::ScalarKind::date_time_offset, {}},
    {"Edm.Duration", ir::ScalarKind::duration, {}},
    {"Edm.Guid", ir::ScalarKind::guid, {}},
    {"Edm.Binary", ir::ScalarKind::binary, {}},
}};

}  // namespace

Result<TypeName> parse_type_name(QueryParser& p) {
  const Token* token = p.peek();
  if (!token) return std::unexpected(p.expected("a type name"));
  if (token->kind == TokenKind::name && p.text_of(*token) == "Collection" && p.is(TokenKind::left_paren, 1) &&
      p.peek(1)->start == token->end) {
    p.advance();
    p.advance();
    VOREL_TRY_ASSIGN(const TypeName element, parse_type_name(p));
    VOREL_TRY_CHECK(p.expect(TokenKind::right_paren, "`)`"));
    if (!element.type || element.type->kind == ir::IrType::Kind::collection) return TypeName{};
    if (element.type->kind == ir::IrType::Kind::structured) {
      return TypeName{ir::IrType::collection_of_struct(element.type->struct_name), element.int_width};
    }
    return TypeName{ir::IrType::collection_of(element.type->scalar), element.int_width};
  }
  if (token->kind != TokenKind::name && token->kind != TokenKind::qualified_name) {
    return std::unexpected(p.expected("a type name"));
  }
  const Token& name_token = p.advance();
  const std::string_view name = p.text_of(name_token);
  if (name.starts_with("Edm.")) {
    if (name.starts_with("Edm.Geography") || name.starts_with("Edm.Geometry") || name.starts_with("Edm.Stream")) {
      return TypeName{};
    }
    for (const auto& primitive : primitives) {
      if (primitive.name == name) {
        auto scalar = primitive.kind == ir::ScalarKind::decimal ? ir::ScalarType::decimal(std::nullopt, std::nullopt)
                                                                : ir::ScalarType::of(primitive.kind);
        return TypeName{ir::IrType::of(std::move(scalar)), primitive.width};
      }
    }
    return std::unexpected(p.syntax(fmt::format("`{}` is not a primitive type", name), p.token_span(name_token)));
  }
  if (p.limits.type_resolver && p.limits.type_resolver(name)) {
    return TypeName{ir::IrType::of(ir::ScalarType::enumeration(ir::SharedText(name))), std::nullopt};
  }
  return TypeName{ir::IrType::structured(ir::SharedText(name)), std::nullopt};
}

}  // namespace vorel::odata_query
