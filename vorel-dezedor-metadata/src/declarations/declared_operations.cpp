#include <vorel/metadata/declared_operations.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <vorel/catalog/operation_values.hpp>
#include <vorel/catalog/property_value.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/supplied_shape.hpp>

namespace vorel::metadata {
namespace {

using catalog::EdmKind;
using platform::Json;

constexpr std::array<std::string_view, 6> returns_keys = {"fields", "items", "length", "precision", "scale", "type"};

Error declaration_error(std::string message) { return Error{ErrorCode::invalid_declaration, std::move(message)}; }

std::vector<std::string> pieces_at(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find_first_of(separators, start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    pieces.emplace_back(trim_white_space(text.substr(start, stop - start)));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// A parameter's type: members and lists keep their shape, a primitive its Edm type, and a
// narrow primitive written by name keeps its own Edm type with its default decoded under it.
[[nodiscard]] Result<DeclaredParameter> read_parameter(const Json& element) {
  auto member = read_supplied_field(element, 0);
  if (!member) return std::unexpected(std::move(member.error()));
  DeclaredParameter parameter{.name = member->name, .type = member->type, .optional = member->optional,
                              .default_value = member->default_value};
  if (member->type.kind == catalog::OperationType::Kind::scalar) {
    auto edm = catalog::operation_primitive_edm_type(member->type.scalar);
    if (!edm) return std::unexpected(declaration_error(std::move(edm.error().message)));
    parameter.type = *edm;
  }
  const std::string* written_type = text_member(element, "type");
  if (element.find("fields") != nullptr || element.find("items") != nullptr || written_type == nullptr) {
    return parameter;
  }
  const auto named = parse_primitive_type_name(*written_type);
  if (!named || named->kind == EdmKind::decimal) return parameter;
  parameter.type = *named;
  if (const Json* written_default = element.find("defaultValue")) {
    auto decoded = catalog::property_value_from_json(std::nullopt, *named, *written_default);
    if (!decoded) return std::unexpected(declaration_error(std::move(decoded.error().message)));
    parameter.default_value = std::move(*decoded);
  }
  return parameter;
}

std::optional<ModelOperation> read_declaration(const Json& declaration) {
  if (!declaration.is_object() || declaration.if_object()->empty()) return std::nullopt;
  const std::string* name = text_member(declaration, "name");
  if (name == nullptr || name->empty()) return std::nullopt;

  DeclaredSignature signature;
  const std::string* kind = text_member(declaration, "kind");
  signature.is_function = kind != nullptr && *kind == "function";
  const std::string* bound = text_member(declaration, "bound");
  signature.entity_bound = bound == nullptr || *bound == "entity";
  if (const Json* parameters = declaration.find("parameters")) {
    if (!parameters->is_array()) return std::nullopt;
    auto read = read_declared_parameters(*parameters->if_array());
    if (!read) return std::nullopt;
    signature.parameters = std::move(*read);
  }
  auto returns = read_returns(declaration.find("returns"));
  if (!returns) return std::nullopt;
  signature.returns = std::move(*returns);
  if (const Json* requires_value = declaration.find("requires")) {
    if (auto grant = read_requires(*requires_value)) signature.requires_grants.push_back(std::move(*grant));
  }
  const std::string* transaction = text_member(declaration, "transaction");
  signature.no_transaction = transaction != nullptr && *transaction == "none";

  ModelOperation operation;
  operation.name = ir::SharedText(*name);
  operation.kind = OperationKind{.type = OperationType::custom, .action = !signature.is_function};
  operation.signature = std::move(signature);
  operation.unhandled_attribute = ir::SharedText(std::string_view("script"));
  return operation;
}

}  // namespace

std::vector<ModelOperation> read_declared_operations(const Json& definition) {
  std::vector<ModelOperation> operations;
  const Json* declarations = definition.find("operations");
  if (declarations == nullptr || !declarations->is_array()) return operations;
  for (const Json& declaration : *declarations->if_array()) {
    if (auto operation = read_declaration(declaration)) operations.push_back(std::move(*operation));
  }
  return operations;
}

Result<std::vector<DeclaredParameter>> read_declared_parameters(const platform::JsonArray& parameters) {
  std::vector<DeclaredParameter> read;
  for (const Json& element : parameters) {
    auto parameter = read_parameter(element);
    if (!parameter) return std::unexpected(std::move(parameter.error()));
    read.push_back(std::move(*parameter));
  }
  return read;
}

Result<DeclaredReturns> read_returns(const Json* returns) {
  DeclaredReturns result;
  if (returns == nullptr || returns->is_null()) return result;
  if (const std::string* name = returns->if_string()) {
    const auto edm = parse_primitive_type_name(*name);
    if (!edm) return std::unexpected(declaration_error(fmt::format("`{}` is not a known primitive type", *name)));
    result.kind = DeclaredReturns::Kind::primitive;
    result.primitive = *edm;
    return result;
  }
  const platform::JsonObject* mapping = returns->if_object();
  if (mapping == nullptr) return std::unexpected(declaration_error("returns must be a type or mapping"));
  if (mapping->find("entity") != nullptr) {
    result.kind = DeclaredReturns::Kind::entity;
    return result;
  }
  if (mapping->find("entities") != nullptr) {
    result.kind = DeclaredReturns::Kind::entities;
    return result;
  }
  std::vector<std::string_view> keys;
  for (const auto& member : *mapping) keys.push_back(member.name);
  std::sort(keys.begin(), keys.end());
  for (const std::string_view key : keys) {
    if (std::find(returns_keys.begin(), returns_keys.end(), key) == returns_keys.end()) {
      return std::unexpected(declaration_error(fmt::format("returns: unknown key `{}`", key)));
    }
  }
  auto shape = read_supplied_shape(*returns, 0);
  if (!shape) return std::unexpected(std::move(shape.error()));
  if (shape->kind != catalog::OperationType::Kind::scalar) {
    result.kind = DeclaredReturns::Kind::shape;
    result.shape = std::move(*shape);
    return result;
  }
  auto edm = catalog::operation_primitive_edm_type(shape->scalar);
  if (!edm) return std::unexpected(declaration_error(std::move(edm.error().message)));
  result.kind = DeclaredReturns::Kind::primitive;
  result.primitive = *edm;
  if (const std::string* name = text_member(*returns, "type"); name != nullptr && edm->kind != EdmKind::decimal) {
    if (const auto named = parse_primitive_type_name(*name)) result.primitive = *named;
  }
  return result;
}

std::optional<Roles> read_requires(const Json& requires_value) {
  if (const std::string* text = requires_value.if_string()) {
    if (*text == "anyone") return Roles{};
    if (*text == "authenticated") return Roles{.roles = {}, .never = false, .authenticated = true};
    return std::nullopt;
  }
  if (!requires_value.is_object()) return std::nullopt;
  if (const std::string* role = text_member(requires_value, "role")) {
    return Roles{.roles = {ir::SharedText(*role)}, .never = false, .authenticated = true};
  }
  const Json* authenticated = requires_value.find("authenticated");
  if (authenticated != nullptr && authenticated->is_bool() && *authenticated->as_bool()) {
    return Roles{.roles = {}, .never = false, .authenticated = true};
  }
  return std::nullopt;
}

std::vector<std::string> comma_pieces(std::string_view text) { return pieces_at(text, ","); }

std::vector<std::string> nonempty_pieces(std::span<const std::string> texts) {
  std::vector<std::string> pieces;
  for (const std::string& text : texts) {
    for (std::string& piece : pieces_at(text, ",")) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
    }
  }
  return pieces;
}

std::vector<ir::SharedText> known_names_in_text(std::string_view text, char first, char second,
                                                std::span<const std::string> known) {
  std::vector<ir::SharedText> names;
  const char separators[] = {first, second, '\0'};
  for (const std::string& piece : pieces_at(text, std::string_view(separators, 2))) {
    if (!piece.empty() && std::find(known.begin(), known.end(), piece) != known.end()) names.emplace_back(piece);
  }
  return names;
}

std::optional<std::vector<std::string>> read_name_list(const Json& mapping, std::string_view key) {
  const Json* value = mapping.find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::vector<std::string> names;
  if (const std::string* text = value->if_string()) return comma_pieces(*text);
  if (const platform::JsonArray* items = value->if_array()) {
    for (const Json& item : *items) {
      if (const std::string* text = item.if_string()) {
        for (std::string& piece : comma_pieces(*text)) names.push_back(std::move(piece));
      }
    }
  }
  return names;
}

std::vector<ir::SharedText> present_keys(const Json& mapping, std::span<const std::string_view> keys) {
  std::vector<ir::SharedText> present;
  for (const std::string_view key : keys) {
    const Json* value = mapping.find(key);
    if (value != nullptr && !value->is_null()) present.emplace_back(key);
  }
  return present;
}

}  // namespace vorel::metadata
