#include <vorel/metadata/field_edm_type.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace vorel::metadata {
namespace {

using TypeRow = std::pair<std::string_view, std::string_view>;

constexpr std::array<TypeRow, 26> type_rows = {{
    {"text", "Edm.String"},
    {"int", "Edm.Int32"},
    {"integer", "Edm.Int32"},
    {"intEnum", "Edm.Int32"},
    {"localeInt", "Edm.Int32"},
    {"long", "Edm.Int64"},
    {"sequence", "Edm.Int64"},
    {"float", "Edm.Double"},
    {"double", "Edm.Double"},
    {"number", "Edm.Double"},
    {"numeric", "Edm.Double"},
    {"localeFloat", "Edm.Double"},
    {"decimal", "Edm.Decimal"},
    {"currency", "Edm.Decimal"},
    {"bigDecimal", "Edm.Decimal"},
    {"localeCurrency", "Edm.Decimal"},
    {"boolean", "Edm.Boolean"},
    {"date", "Edm.Date"},
    {"time", "Edm.TimeOfDay"},
    {"datetime", "Edm.DateTimeOffset"},
    {"creatorTimestamp", "Edm.DateTimeOffset"},
    {"modifierTimestamp", "Edm.DateTimeOffset"},
    {"blob", "Edm.Stream"},
    {"binary", "Edm.Stream"},
    {"imageFile", "Edm.Stream"},
    {"any", "Edm.Untyped"},
}};

std::optional<std::string_view> text_member(const platform::Json& object, std::string_view name) {
  const platform::Json* member = object.find(name);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return std::string_view(*member->if_string());
}

}  // namespace

std::string_view edm_type_of_field_type(std::optional<std::string_view> type) noexcept {
  if (type) {
    for (const auto& [field_type, edm] : type_rows) {
      if (field_type == *type) return edm;
    }
  }
  return "Edm.String";
}

std::string_view declared_edm_type(std::optional<std::string_view> type,
                                   std::optional<std::string_view> edm_type) noexcept {
  if (edm_type) {
    std::string_view name = *edm_type;
    if (name.starts_with("Edm.")) name.remove_prefix(4);
    if (name == "Guid") return "Edm.Guid";
    if (name == "Binary") return "Edm.Binary";
    if (name == "Duration") return "Edm.Duration";
  }
  return edm_type_of_field_type(type);
}

std::string_view field_object_edm_type(const platform::Json& field) noexcept {
  if (!field.is_object()) return "Edm.String";
  return declared_edm_type(text_member(field, "type"), text_member(field, "edmType"));
}

bool is_integer_edm_type(std::string_view edm_type) noexcept {
  constexpr std::array<std::string_view, 5> integer_types = {"Edm.Byte", "Edm.SByte", "Edm.Int16", "Edm.Int32",
                                                             "Edm.Int64"};
  return std::find(integer_types.begin(), integer_types.end(), edm_type) != integer_types.end();
}

}  // namespace vorel::metadata
