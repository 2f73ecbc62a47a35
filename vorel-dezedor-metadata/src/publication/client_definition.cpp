#include <vorel/metadata/client_definition.hpp>

#include <algorithm>
#include <array>
#include <string_view>

#include <unicode/uchar.h>

#include <vorel/metadata/definition_values.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;
using platform::JsonObject;

constexpr std::array<std::string_view, 36> server_source_members = {
    "fmt", "auth", "dbName", "schema", "endGap", "script", "process", "database", "tableName", "lookAhead",
    "sqlPaging", "cacheType", "schemaBean", "configBean", "logSlowSQL", "logSlowAdd", "serverOnly", "fmt:bundle",
    "guestUserId", "serverConfig", "serverObject", "ownerIdField", "logSlowFetch", "scriptImport", "beanClassName",
    "logSlowUpdate", "logSlowRemove", "logSlowCustom", "quoteTableName", "projectFileKey", "creatorOverrides",
    "quoteColumnNames", "serverConstructor", "qualifyColumnNames", "projectFileLocations",
    "progressiveLoadingThreshold"};

constexpr std::array<std::string_view, 4> source_security_members = {"requires", "requiresRole",
                                                                     "requiresAuthentication", "cacheData"};

constexpr std::array<std::string_view, 27> server_field_members = {
    "isJSON", "isBinary", "nativeFK", "customSQL", "javaClass", "tableName", "collation", "hashCipher", "nativeName",
    "javaKeyClass", "sequenceName", "sqlTrueValue", "__cachedType", "serverFormula", "sqlDateFormat",
    "sqlFalseValue", "typeInherited", "creatorOverrides", "implicitSequence", "sqlStorageStrategy",
    "javaCollectionClass", "customInsertExpression", "customSelectExpression", "customUpdateExpression",
    "typeExplicitlyDeclared", "customCriteriaExpression", "autoQuoteCustomExpressions"};

constexpr std::array<std::string_view, 13> field_security_members = {
    "includeFrom", "viewRequires", "editRequires", "initRequires", "updateRequires", "viewRequiresRole",
    "editRequiresRole", "initRequiresRole", "updateRequiresRole", "viewRequiresAuthentication",
    "editRequiresAuthentication", "initRequiresAuthentication", "updateRequiresAuthentication"};

constexpr std::array<std::string_view, 2> server_validator_members = {"serverCondition", "serverObject"};

constexpr std::array<std::string_view, 34> server_binding_members = {
    "mail", "script", "values", "sqlType", "process", "language", "criteria", "customSQL", "customHQL",
    "sqlPaging", "logSlowSQL", "tableClause", "whereClause", "orderClause", "groupClause", "guestUserId",
    "serverConfig", "serverObject", "selectClause", "valuesClause", "ownerIdField", "customFields", "serverMethod",
    "skipRowCount", "scriptImport", "ansiJoinClause", "methodArguments", "groupWhereClause", "creatorOverrides",
    "allowMultiUpdate", "customValueFields", "qualifyColumnNames", "customCriteriaFields", "excludeCriteriaFields"};

constexpr std::array<std::string_view, 3> binding_security_members = {"requires", "requiresRole",
                                                                      "requiresAuthentication"};

template <std::size_t N>
void erase_members(JsonObject& object, const std::array<std::string_view, N>& names) {
  for (const auto name : names) object.erase(name);
}

bool is_identifier_part(char32_t c) {
  return c == U'_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

/// Returns whether a formula calls a clock function (now, day, month, minute, year, hour) outside
/// its quoted runs.
bool calls_clock_function(std::string_view text) {
  std::u32string points;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t before = at;
    const auto decoded = platform::decode_utf8(text, at);
    points.push_back(decoded ? *decoded : static_cast<unsigned char>(text[before]));
  }
  constexpr std::array<std::u32string_view, 6> clock_functions = {U"now", U"day", U"month", U"minute", U"year",
                                                                  U"hour"};
  std::size_t at = 0;
  while (at < points.size()) {
    const char32_t c = points[at];
    if (c == U'\'' || c == U'"') {
      ++at;
      while (at < points.size()) {
        if (points[at] == c) {
          if (at + 1 < points.size() && points[at + 1] == c) {
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        ++at;
      }
      continue;
    }
    if (!is_identifier_part(c)) {
      ++at;
      continue;
    }
    std::u32string identifier;
    while (at < points.size() && is_identifier_part(points[at])) {
      char32_t part = points[at++];
      if (part >= U'A' && part <= U'Z') part = part - U'A' + U'a';
      identifier.push_back(part);
    }
    std::size_t after = at;
    while (after < points.size() && u_hasBinaryProperty(static_cast<UChar32>(points[after]), UCHAR_WHITE_SPACE)) {
      ++after;
    }
    if (after < points.size() && points[after] == U'(' &&
        std::ranges::find(clock_functions, std::u32string_view(identifier)) != clock_functions.end()) {
      return true;
    }
  }
  return false;
}

const std::string* formula_text(const JsonObject& field) {
  const Json* formula = field.find("formula");
  if (formula == nullptr) return nullptr;
  if (const auto* text = formula->if_string()) return text;
  const Json* inner = formula->find("text");
  return inner == nullptr ? nullptr : inner->if_string();
}

/// Returns false when the field is left out of the copy.
bool adjust_field(JsonObject& field, bool client_side, bool inherits) {
  if (is_true_value(field.find("ignore"))) {
    if (!inherits) return false;
    field.set("hidden", Json(true));
  }
  if (field.find("tableName") != nullptr && field.find("canEdit") == nullptr) field.set("canEdit", Json(false));
  if (field.find("filterOn") == nullptr) {
    if (const auto* formula = formula_text(field); formula != nullptr && calls_clock_function(*formula)) {
      field.set("filterOn", Json("serverOnly"));
    }
  }
  if (const Json* can_view = field.find("canView"); can_view != nullptr && !is_true_value(can_view) && !client_side) {
    JsonObject kept;
    for (auto& member : field) {
      if (member.name == "name" || member.name == "canView") kept.push_back(member.name, std::move(member.value));
    }
    field = std::move(kept);
    return true;
  }
  erase_members(field, server_field_members);
  if (!client_side) erase_members(field, field_security_members);
  if (Json* validators = field.find("validators"); validators != nullptr && validators->is_array()) {
    auto& list = *validators->if_array();
    std::erase_if(list, [](Json& validator) {
      auto* object = validator.if_object();
      if (object == nullptr) return false;
      erase_members(*object, server_validator_members);
      return object->empty();
    });
  }
  return true;
}

}  // namespace

Json client_definition(const Json& definition) {
  const auto* source = definition.if_object();
  if (source == nullptr) return Json(JsonObject{});
  JsonObject copy = *source;

  const bool client_side = is_true_value(copy.find("clientOnly")) || is_true_value(copy.find("mockMode"));
  erase_members(copy, server_source_members);
  if (!client_side) erase_members(copy, source_security_members);
  copy.erase("constructor");
  if (const Json* id = copy.find("id")) {
    Json value = *id;
    copy.erase("id");
    copy.set("ID", std::move(value));
  }
  const bool inherits = copy.find("inheritsFrom") != nullptr;

  if (Json* fields = copy.find("fields"); fields != nullptr && fields->is_array()) {
    platform::JsonArray kept;
    for (auto& element : *fields->if_array()) {
      auto* field = element.if_object();
      if (field != nullptr && !adjust_field(*field, client_side, inherits)) continue;
      kept.push_back(std::move(element));
    }
    *fields = Json(std::move(kept));
  }
  if (Json* bindings = copy.find("operationBindings"); bindings != nullptr && bindings->is_array()) {
    for (auto& element : *bindings->if_array()) {
      if (auto* binding = element.if_object()) {
        erase_members(*binding, server_binding_members);
        if (!client_side) erase_members(*binding, binding_security_members);
      }
    }
  }
  // Definitions hold their members ordered by name; the members set above keep that order too.
  Json result(std::move(copy));
  platform::sort_members_by_name_recursive(result);
  return result;
}

}  // namespace vorel::metadata
