#include <fmt/format.h>

#include "openapi/query/query_steps.hpp"

namespace vorel::metadata::openapi::query {
namespace {

constexpr std::string_view whitespace = R"( \t\r\n)";

std::string hex_letter_pattern(char c) {
  if (c >= 'A' && c <= 'F') return fmt::format("[{}{}]", c, static_cast<char>(c - 'A' + 'a'));
  return std::string(1, c);
}

std::string char_pattern(char c) {
  const std::string literal = c == '$' ? std::string(R"(\$)") : std::string(1, c);
  const std::string hex = fmt::format("{:02X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return "(" + literal + "|%" + hex_letter_pattern(hex[0]) + hex_letter_pattern(hex[1]) + ")";
}

std::string option_name_pattern(std::string_view option) {
  std::string pattern;
  for (const char c : option) pattern += char_pattern(c);
  return pattern;
}

}  // namespace

std::pair<Json, Json> query_text_and_form_schemas(const Json& set) {
  const std::string integer_pattern = "^0*(" + integer_bound_alternation("9223372036854775807") + ")$";
  JsonObject properties;
  std::string alternatives;
  for (const QueryOptionType& row : query_option_types) {
    if (!query_option_supported(set, row.option)) continue;
    Json schema = object_of({{"type", Json("string")}});
    if (row.json_type == "integer") set_member(schema, "pattern", Json(integer_pattern));
    if (row.json_type == "boolean") set_member(schema, "pattern", Json("^([Tt][Rr][Uu][Ee]|[Ff][Aa][Ll][Ss][Ee])$"));
    properties.set(std::string(row.option), std::move(schema));
    if (!alternatives.empty()) alternatives += '|';
    alternatives += option_name_pattern(row.option);
  }
  JsonObject aliases;
  aliases.set("^@", object_of({{"type", Json("string")},
                               {"description", Json("A parameter alias: its value as URL literal text, not percent-encoded.")}}));
  Json form = object_of({{"type", Json("object")},
                         {"additionalProperties", Json(false)},
                         {"description", Json("The same text as `text/plain`, as form fields.")}});
  set_member(form, "properties", Json(std::move(properties)));
  set_member(form, "patternProperties", Json(std::move(aliases)));

  const std::string alias_name = fmt::format("(@|%40)([^&=%{}#]|%[0-9A-Fa-f]{{2}})*", whitespace);
  const std::string option = fmt::format("(({})|{})(=[^&{}#]*)?", alternatives, alias_name, whitespace);
  Json text = object_of(
      {{"type", Json("string")},
       {"pattern", Json(fmt::format("^&*({0}(&+{0})*&*)?$", option))},
       {"description", Json("The query options in URL query syntax, percent-encoded: no whitespace, and each named with "
                            "its `$` (or `@` for a parameter alias). The value of each option is the one a GET takes.")}});
  return {std::move(form), std::move(text)};
}

}  // namespace vorel::metadata::openapi::query
