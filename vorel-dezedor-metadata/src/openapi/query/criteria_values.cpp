#include "openapi/query/query_steps.hpp"

namespace vorel::metadata::openapi::query {
namespace {

constexpr std::string_view decimal_pattern =
    R"(^[+-]?[0-9]{1,28}(\.[0-9]{1,28})?([eE][+-]?([0-9]{1,2}|[12][0-9]{2}|30[0-7]))?$)";
constexpr std::string_view date_pattern = R"(^(-[0-9]{4}|[0-9]{5,})-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$)";
constexpr std::string_view date_time_pattern =
    R"(^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])[Tt]([01][0-9]|2[0-3]):[0-5][0-9]([Zz]|[+-]([01][0-9]|2[0-3]):[0-5][0-9])$)";
constexpr std::string_view duration_pattern = R"(^-?P([0-9]+D)?(T([0-9]+H)?([0-9]+M)?([0-9]+(\.[0-9]+)?S)?)?$)";
constexpr std::string_view base64url_pattern =
    R"(^([A-Za-z0-9_-]{4})*([A-Za-z0-9_-][AQgw](==)?|[A-Za-z0-9_-]{2}[AEIMQUYcgkosw048]=?)$|^([A-Za-z0-9_-]{4})+$)";

Json patterned(std::string_view pattern) { return object_of({{"type", Json("string")}, {"pattern", Json(pattern)}}); }

Json any_of(JsonArray alternatives) { return object_of({{"anyOf", Json(std::move(alternatives))}}); }

Json literal_schema(std::string_view type) {
  const Json number = object_of({{"type", Json("number")}});
  for (const std::string_view exact : {"Edm.Byte", "Edm.SByte", "Edm.Int16", "Edm.Int32", "Edm.Int64", "Edm.Decimal"}) {
    if (type == exact) return any_of({number, patterned(decimal_pattern)});
  }
  if (type == "Edm.Double" || type == "Edm.Single") {
    return any_of({number, patterned(decimal_pattern),
                   object_of({{"type", Json("string")}, {"enum", string_array({"INF", "-INF", "NaN"})}})});
  }
  if (type == "Edm.Date") {
    return any_of({object_of({{"type", Json("string")}, {"format", Json("date")}}), patterned(date_pattern)});
  }
  if (type == "Edm.DateTimeOffset") {
    return any_of({object_of({{"type", Json("string")}, {"format", Json("date-time")}}), patterned(date_time_pattern)});
  }
  if (type == "Edm.Duration") return patterned(duration_pattern);
  if (type == "Edm.Binary") return patterned(base64url_pattern);
  return edm_type_schema(object_of({{"$Type", Json(type)}}), false);
}

std::string short_name(std::string_view type) {
  const std::size_t dot = type.rfind('.');
  return std::string(dot == std::string_view::npos ? type : type.substr(dot + 1));
}

}  // namespace

Json criteria_value_schema(PathContext& context, std::string_view type) {
  const std::string name = "Criteria.Value." + short_name(type);
  if (!context.extra_schemas->contains(name)) {
    Json value = is_type_definition(*context.type_index, type) ? schema_reference(type) : literal_schema(type);
    context.extra_schemas->insert_or_assign(name, any_of({std::move(value), object_of({{"type", Json("null")}})}));
  }
  return schema_reference(name);
}

}  // namespace vorel::metadata::openapi::query
