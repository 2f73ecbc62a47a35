#include <vorel/metadata/supplied_shape.hpp>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <vorel/catalog/operation_values.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/platform/ascii_case.hpp>

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using catalog::EdmType;
using platform::Json;

struct NamedType {
  std::string_view name;
  EdmKind kind;
};

constexpr std::array<NamedType, 5> narrow_names = {{{"Edm.Byte", EdmKind::byte},
                                                    {"Edm.SByte", EdmKind::sbyte},
                                                    {"Edm.Int16", EdmKind::int16},
                                                    {"Edm.Int32", EdmKind::int32},
                                                    {"Edm.Single", EdmKind::single}}};

constexpr std::array<NamedType, 32> wide_names = {{
    {"text", EdmKind::string},       {"string", EdmKind::string},         {"enum", EdmKind::string},
    {"link", EdmKind::string},       {"image", EdmKind::string},          {"imagefile", EdmKind::string},
    {"password", EdmKind::string},   {"bool", EdmKind::boolean},          {"boolean", EdmKind::boolean},
    {"int", EdmKind::int64},         {"integer", EdmKind::int64},         {"long", EdmKind::int64},
    {"byte", EdmKind::int64},        {"sbyte", EdmKind::int64},           {"int16", EdmKind::int64},
    {"int32", EdmKind::int64},       {"int64", EdmKind::int64},           {"sequence", EdmKind::int64},
    {"float", EdmKind::double_},     {"double", EdmKind::double_},        {"single", EdmKind::double_},
    {"decimal", EdmKind::decimal},   {"date", EdmKind::date},             {"time", EdmKind::time_of_day},
    {"timeofday", EdmKind::time_of_day}, {"datetime", EdmKind::date_time_offset},
    {"timestamp", EdmKind::date_time_offset}, {"datetimeoffset", EdmKind::date_time_offset},
    {"duration", EdmKind::duration}, {"guid", EdmKind::guid},             {"uuid", EdmKind::guid},
    {"binary", EdmKind::binary},
}};

constexpr std::array<std::string_view, 11> member_keys = {"name",   "type",     "fields",   "items",
                                                          "title",  "length",   "precision", "scale",
                                                          "optional", "required", "defaultValue"};
constexpr std::array<std::string_view, 5> items_keys = {"type", "fields", "length", "precision", "scale"};

Error shape_error(std::string message) { return Error{ErrorCode::invalid_declaration, std::move(message)}; }

bool is_narrow(EdmKind kind) {
  return kind == EdmKind::byte || kind == EdmKind::sbyte || kind == EdmKind::int16 || kind == EdmKind::int32 ||
         kind == EdmKind::single;
}

bool usable_name(std::string_view name) {
  if (name.empty() || name.starts_with("__")) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name.front())) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// A scalar shape above level 0 reads its decimal facets and refuses the narrow types.
[[nodiscard]] Result<catalog::OperationType> nested_scalar(const Json& mapping, const EdmType& type) {
  const bool has_facets = mapping.find("precision") != nullptr || mapping.find("scale") != nullptr;
  if (type.kind == EdmKind::decimal) {
    auto precision = read_facet_byte(mapping, "precision");
    if (!precision) return std::unexpected(std::move(precision.error()));
    auto scale = read_facet_byte(mapping, "scale");
    if (!scale) return std::unexpected(std::move(scale.error()));
    if ((*precision && **precision == 0) || (*scale && **scale > 28) ||
        (*precision && *scale && **scale > **precision)) {
      return std::unexpected(shape_error("invalid decimal precision or scale"));
    }
    return catalog::OperationType::of(ir::ScalarType::decimal(*precision, *scale));
  }
  if (has_facets) return std::unexpected(shape_error("precision and scale apply only to decimal members"));
  if (is_narrow(type.kind)) {
    return std::unexpected(shape_error("narrow Edm types are unsupported in supplied nested shapes; use integer/float"));
  }
  return catalog::OperationType::of(type.scalar_type());
}

}  // namespace

std::optional<EdmType> parse_primitive_type_name(std::string_view name) {
  for (const auto& [narrow, kind] : narrow_names) {
    if (name == narrow) return EdmType::of(kind);
  }
  if (name.starts_with("Edm.")) name.remove_prefix(4);
  const std::string lower = platform::ascii_lower(name);
  for (const auto& [wide, kind] : wide_names) {
    if (lower == wide) return kind == EdmKind::decimal ? EdmType::decimal(std::nullopt, std::nullopt) : EdmType::of(kind);
  }
  return std::nullopt;
}

Result<std::optional<std::uint8_t>> read_facet_byte(const Json& mapping, std::string_view key) {
  const Json* value = mapping.find(key);
  if (value == nullptr) return std::optional<std::uint8_t>();
  std::string_view text = value->is_number() ? value->number_text() : std::string_view();
  if (text.starts_with('+')) text.remove_prefix(1);
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const auto number = digits ? unsigned_attribute(*value) : std::nullopt;
  if (!number || *number > 255) return std::unexpected(shape_error(fmt::format("{} must be an integer from 0 to 255", key)));
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*number));
}

Result<catalog::OperationType> read_supplied_shape(const Json& value, std::size_t level) {
  if (level >= max_shape_level) return std::unexpected(shape_error("the declaration exceeds the JSON nesting limit"));
  if (!value.is_object()) return std::unexpected(shape_error("expected a type mapping"));
  if (level > 0 && value.find("length") != nullptr) {
    return std::unexpected(shape_error("length constraints on supplied structured values are not supported"));
  }
  const Json* type = value.find("type");
  const Json* fields = value.find("fields");
  const Json* items = value.find("items");
  if ((type != nullptr) + (fields != nullptr) + (items != nullptr) > 1) {
    return std::unexpected(shape_error("choose one of `type`, `fields` or `items`"));
  }
  if (fields != nullptr) {
    if (!fields->is_array()) return std::unexpected(shape_error("fields must be an ordered list"));
    std::vector<catalog::ObjectField> members;
    for (const Json& element : *fields->if_array()) {
      auto member = read_supplied_field(element, level + 1);
      if (!member) return std::unexpected(std::move(member.error()));
      const auto same = std::find_if(members.begin(), members.end(),
                                     [&](const catalog::ObjectField& m) { return m.name == member->name; });
      if (same != members.end()) {
        return std::unexpected(shape_error(fmt::format("{}: declared twice", member->name.view())));
      }
      members.push_back(std::move(*member));
    }
    return catalog::OperationType::object(std::move(members));
  }
  if (items != nullptr) {
    if (!items->is_object()) return std::unexpected(shape_error("items must be a type mapping"));
    if (level == 0 && (items->find("length") != nullptr || items->find("precision") != nullptr ||
                       items->find("scale") != nullptr)) {
      return std::unexpected(
          shape_error("facets on a top-level primitive list cannot be published; use an object member"));
    }
    for (const auto& member : *items->if_object()) {
      if (std::find(items_keys.begin(), items_keys.end(), member.name) == items_keys.end()) {
        return std::unexpected(shape_error(
            "items accepts a primitive type or fields; nested lists and nullable object items are not supported"));
      }
    }
    auto element = read_supplied_shape(*items, level + 1);
    if (!element) return std::unexpected(std::move(element.error()));
    return catalog::OperationType::list(std::move(*element));
  }
  std::string_view name = "text";
  if (type != nullptr) {
    if (!type->is_string()) return std::unexpected(shape_error("type must be a primitive type name"));
    name = *type->if_string();
  }
  const auto edm = parse_primitive_type_name(name);
  if (!edm) return std::unexpected(shape_error(fmt::format("`{}` is not a supplied type or known primitive", name)));
  if (level > 0) return nested_scalar(value, *edm);
  return catalog::OperationType::of(edm->scalar_type());
}

Result<catalog::ObjectField> read_supplied_field(const Json& value, std::size_t level) {
  if (!value.is_object()) return std::unexpected(shape_error("expected a field mapping"));
  const std::string* name = text_member(value, "name");
  if (name == nullptr || !usable_name(*name)) return std::unexpected(shape_error("a field needs a usable name"));
  std::vector<std::string_view> keys;
  for (const auto& member : *value.if_object()) keys.push_back(member.name);
  std::sort(keys.begin(), keys.end());
  for (const std::string_view key : keys) {
    if (std::find(member_keys.begin(), member_keys.end(), key) == member_keys.end()) {
      return std::unexpected(shape_error(fmt::format("{}: unknown declaration key `{}`", *name, key)));
    }
  }
  const Json* optional = value.find("optional");
  const Json* required = value.find("required");
  if (level > 0 || value.find("fields") != nullptr || value.find("items") != nullptr) {
    if (optional != nullptr && !optional->is_bool()) {
      return std::unexpected(shape_error(fmt::format("{}: `{}` must be boolean", *name, "optional")));
    }
    if (required != nullptr && !required->is_bool()) {
      return std::unexpected(shape_error(fmt::format("{}: `{}` must be boolean", *name, "required")));
    }
  }
  auto type = read_supplied_shape(value, level);
  if (!type) return std::unexpected(std::move(type.error()));

  bool is_optional = false;
  if (is_true_value(optional)) {
    is_optional = true;
  } else if (required != nullptr) {
    is_optional = !is_true_value(required);
  }
  catalog::ObjectField field{.name = ir::SharedText(*name), .type = std::move(*type), .default_value = std::nullopt,
                             .optional = is_optional};
  if (const Json* written = value.find("defaultValue")) {
    if (written->is_null()) {
      if (!is_optional) return std::unexpected(shape_error(fmt::format("{}: a null default requires optional: true", *name)));
      field.default_value = ir::Value::null();
    } else {
      auto decoded = catalog::decode_operation_params(field.type, *written, *name, 0);
      if (!decoded) return std::unexpected(shape_error(decoded.error().text()));
      field.default_value = std::move(*decoded);
    }
  }
  return field;
}

}  // namespace vorel::metadata
