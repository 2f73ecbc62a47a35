#include <charconv>

#include <fmt/format.h>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {
namespace {

Json number(std::string_view text) { return *Json::number_from_text(text); }

Json typed(std::string_view type) { return object_of({{"type", Json(type)}}); }

Json typed(std::string_view type, std::string_view format) {
  return object_of({{"type", Json(type)}, {"format", Json(format)}});
}

Json integer_range(std::string_view minimum, std::string_view maximum) {
  return object_of({{"type", Json("integer")}, {"minimum", number(minimum)}, {"maximum", number(maximum)}});
}

Json floating(std::string_view format) {
  JsonArray special{Json("INF"), Json("-INF"), Json("NaN")};
  JsonArray alternatives{typed("number", format), object_of({{"type", Json("string")}, {"enum", Json(std::move(special))}})};
  return object_of({{"anyOf", Json(std::move(alternatives))}});
}

std::optional<std::uint64_t> whole_number(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const std::string_view text = value->number_text();
  std::uint64_t result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return result;
}

Json number_or_string() { return Json(JsonArray{Json("number"), Json("string")}); }

Json decimal_schema(const Json& property) {
  const std::optional<std::uint64_t> precision = whole_number(member(property, "$Precision"));
  const std::optional<std::uint64_t> scale = whole_number(member(property, "$Scale"));
  if (!precision || !scale) {
    return object_of({{"type", number_or_string()},
                      {"format", Json("decimal")},
                      {"pattern", Json(R"(^\s*[+-]?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?\s*$)")}});
  }
  const std::uint64_t p = *precision;
  const std::uint64_t s = *scale;
  const std::string integer_part = p > s ? fmt::format("(0*[0-9]{{1,{}}}|0+)", p - s) : std::string("0+");
  const std::string multiple = s > 0 ? "0." + std::string(s - 1, '0') + "1" : std::string("1");
  const std::string bound = p > s ? "1" + std::string(p - s, '0') : std::string("1");
  return object_of({{"type", number_or_string()},
                    {"format", Json("decimal")},
                    {"pattern", Json(fmt::format(R"(^\s*[+-]?{}(\.[0-9]{{0,{}}}0*)?\s*$)", integer_part, s))},
                    {"multipleOf", number(multiple)},
                    {"exclusiveMinimum", number("-" + bound)},
                    {"exclusiveMaximum", number(bound)}});
}

Json int64_schema() {
  const std::string pattern = fmt::format(R"(^\s*(\+?0*({})|-0*({}))\s*$)", integer_bound_alternation("9223372036854775807"),
                                          integer_bound_alternation("9223372036854775808"));
  return object_of({{"type", Json(JsonArray{Json("integer"), Json("string")})},
                    {"format", Json("int64")},
                    {"minimum", number("-9223372036854775808")},
                    {"maximum", number("9223372036854775807")},
                    {"pattern", Json(pattern)}});
}

Json base_schema(std::string_view type, const Json& property) {
  if (type == "Edm.String") return typed("string");
  if (type == "Edm.Boolean") return typed("boolean");
  if (type == "Edm.Byte") return integer_range("0", "255");
  if (type == "Edm.SByte") return integer_range("-128", "127");
  if (type == "Edm.Int16") return integer_range("-32768", "32767");
  if (type == "Edm.Int32") {
    Json schema = integer_range("-2147483648", "2147483647");
    set_member(schema, "format", Json("int32"));
    return schema;
  }
  if (type == "Edm.Int64") return int64_schema();
  if (type == "Edm.Decimal") return decimal_schema(property);
  if (type == "Edm.Double") return floating("double");
  if (type == "Edm.Single") return floating("float");
  if (type == "Edm.Date") return typed("string", "date");
  if (type == "Edm.TimeOfDay") {
    return object_of({{"type", Json("string")},
                      {"pattern", Json(R"(^([01][0-9]|2[0-3]):[0-5][0-9](:([0-5][0-9]|60)(\.[0-9]{1,12})?)?$)")}});
  }
  if (type == "Edm.DateTimeOffset") return typed("string", "date-time");
  if (type == "Edm.Duration") return typed("string", "duration");
  if (type == "Edm.Guid") return typed("string", "uuid");
  if (type == "Edm.Binary") return object_of({{"type", Json("string")}, {"contentEncoding", Json("base64url")}});
  if (type == "Edm.Stream") return typed("string", "binary");
  if (type == "Edm.Untyped") return Json(JsonObject{});
  return schema_reference(type);
}

Json or_null(Json schema) {
  return object_of({{"anyOf", Json(JsonArray{std::move(schema), typed("null")})}});
}

bool reads_as_number_type(std::string_view type) {
  for (const std::string_view name : {"Edm.Boolean", "Edm.Byte", "Edm.SByte", "Edm.Int16", "Edm.Int32", "Edm.Int64",
                                      "Edm.Decimal", "Edm.Double", "Edm.Single"}) {
    if (type == name) return true;
  }
  return false;
}

}  // namespace

std::string integer_bound_alternation(std::string_view bound) {
  std::string alternation = "[0-9]{1,18}";
  for (std::size_t i = 0; i < 19 && i < bound.size(); ++i) {
    const char digit = bound[i];
    if (digit < '1' || digit > '9') continue;
    alternation += fmt::format("|{}[0-{}][0-9]{{{}}}", bound.substr(0, i), static_cast<char>(digit - 1), 18 - i);
  }
  alternation += "|";
  alternation += bound;
  return alternation;
}

Json edm_type_schema(const Json& property, bool nullable_means_items) {
  const Json* type_member = member(property, "$Type");
  const std::string type = type_member != nullptr && type_member->is_string() ? *type_member->if_string() : "Edm.String";
  Json schema = base_schema(type, property);

  if (property.is_object()) {
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"$MaxLength", "maxLength"},
                                   {"@Validation.Pattern", "pattern"},
                                   {"@Validation.Minimum", "minimum"},
                                   {"@Validation.Maximum", "maximum"}}) {
      if (const Json* facet = property.find(from)) set_member(schema, std::string(to), *facet);
    }
  }
  if (is_true(property, "@Core.Computed")) set_member(schema, "readOnly", Json(true));

  const bool nullable = is_true(property, "$Nullable");
  if (is_true(property, "$Collection")) {
    const bool items_nullable = nullable_means_items ? nullable : type.starts_with("Edm.");
    Json items = items_nullable ? or_null(std::move(schema)) : std::move(schema);
    schema = object_of({{"type", Json("array")}, {"items", std::move(items)}});
  }
  if (!nullable_means_items && nullable) schema = or_null(std::move(schema));

  if (const Json* value = member(property, "$DefaultValue")) set_member(schema, "default", *value);
  if (const Json* optional = member(property, "@Core.OptionalParameter")) {
    const Json* text = member(*optional, "DefaultValue");
    if (text != nullptr && text->is_string()) {
      std::optional<Json> value;
      if (reads_as_number_type(type)) {
        if (auto parsed = platform::parse_json(*text->if_string())) value = std::move(*parsed);
      }
      set_member(schema, "default", value ? std::move(*value) : *text);
    }
  }
  if (const Json* value = member(property, "@VorelData.StructuredDefault")) set_member(schema, "default", *value);

  apply_descriptions(property, schema);
  return schema;
}

}  // namespace vorel::metadata::openapi
