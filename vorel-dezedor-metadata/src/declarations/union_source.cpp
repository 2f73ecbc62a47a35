#include <vorel/metadata/union_source.hpp>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vorel/metadata/declared_operations.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/field_edm_type.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;
using platform::JsonObject;

constexpr std::array<std::string_view, 7> derivation_keys = {
    "includeFrom", "includeVia", "customSelectExpression", "template", "valueOperation", "formula", "serverFormula"};
constexpr std::array<std::string_view, 3> flag_keys = {"customSQL", "multiple", "ignore"};
// What a derived union field copies from the first member field that offers its name.
constexpr std::array<std::string_view, 9> derived_keys = {"name",   "type",     "title",         "prompt",    "length",
                                                          "valueMap", "format", "decimalPrecision", "decimalPad"};

Error union_error(std::string message) { return Error{ErrorCode::invalid_declaration, std::move(message)}; }

std::vector<std::string> listed_pieces(const std::string& text) { return nonempty_pieces(std::span(&text, 1)); }

std::vector<Json> object_fields(const Json& definition) {
  std::vector<Json> fields;
  const Json* list = definition.find("fields");
  if (list == nullptr || !list->is_array()) return fields;
  for (const Json& field : *list->if_array()) {
    if (field.is_object()) fields.push_back(field);
  }
  return fields;
}

std::string_view edm_type_of(const Json& field) {
  const std::string* type = text_member(field, "type");
  return edm_type_of_field_type(type != nullptr ? std::optional<std::string_view>(*type) : std::nullopt);
}

std::string_view name_of(const Json& field) {
  const std::string* name = text_member(field, "name");
  return name != nullptr ? std::string_view(*name) : std::string_view();
}

struct UnionFieldEntry {
  Json field;
  std::vector<std::size_t> suppliers;  // member positions
};

struct ExplicitMapping {
  std::string union_field;
  std::size_t member = 0;
  std::string member_field;
};

struct Member {
  std::string id;
  std::vector<Json> fields;
};

// One own field with a field-level `unionOf`; nothing when any reference cannot be resolved.
std::optional<UnionFieldEntry> explicit_field(const Json& own, const std::vector<Member>& members,
                                              std::vector<ExplicitMapping>& mappings) {
  const std::string* references = text_member(own, "unionOf");
  if (references == nullptr) return std::nullopt;
  struct Resolved {
    std::size_t member;
    const Json* field;
  };
  std::vector<Resolved> resolved;
  for (const std::string& piece : listed_pieces(*references)) {
    const std::size_t dot = piece.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string_view member_id = std::string_view(piece).substr(0, dot);
    const std::string_view field_name = std::string_view(piece).substr(dot + 1);
    const auto member = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.id == member_id; });
    if (member == members.end()) return std::nullopt;
    const auto field = std::find_if(member->fields.begin(), member->fields.end(),
                                    [&](const Json& f) { return text_member(f, "name") != nullptr && name_of(f) == field_name; });
    if (field == member->fields.end()) return std::nullopt;
    resolved.push_back({static_cast<std::size_t>(member - members.begin()), &*field});
  }
  if (resolved.empty()) return std::nullopt;

  const bool typed = own.find("type") != nullptr;
  const std::string_view edm_type = typed ? edm_type_of(own) : edm_type_of(*resolved.front().field);
  for (const Resolved& reference : resolved) {
    if (edm_type_of(*reference.field) != edm_type) return std::nullopt;
  }

  JsonObject copy = *own.if_object();
  copy.erase("unionOf");
  if (!typed) {
    if (const Json* type = resolved.front().field->find("type")) copy.set("type", *type);
  }
  copy.sort_members_by_name();
  UnionFieldEntry entry{.field = Json(std::move(copy)), .suppliers = {}};
  for (const Resolved& reference : resolved) {
    mappings.push_back({std::string(name_of(own)), reference.member, std::string(name_of(*reference.field))});
    entry.suppliers.push_back(reference.member);
  }
  return entry;
}

bool mapped(const std::vector<ExplicitMapping>& mappings, std::size_t member, std::string_view field) {
  return std::any_of(mappings.begin(), mappings.end(),
                     [&](const ExplicitMapping& m) { return m.member == member && m.member_field == field; });
}

Json derived_field(const Json& member_field) {
  JsonObject copy;
  for (const std::string_view key : derived_keys) {
    if (const Json* value = member_field.find(key)) copy.push_back(std::string(key), *value);
  }
  copy.sort_members_by_name();
  return Json(std::move(copy));
}

}  // namespace

bool is_plain_column_field(const Json& field) {
  for (const std::string_view key : derivation_keys) {
    const Json* value = field.find(key);
    if (value != nullptr && !value->is_null()) return false;
  }
  for (const std::string_view key : flag_keys) {
    if (is_true_value(field.find(key))) return false;
  }
  const Json* can_view = field.find("canView");
  return can_view == nullptr || !can_view->is_bool() || *can_view->as_bool();
}

Result<ResolvedUnion> resolve_union(const Json& definition, const DefinitionSet& definitions) {
  std::vector<std::string> ids;
  if (const std::string* union_of = text_member(definition, "unionOf")) {
    for (std::string& piece : listed_pieces(*union_of)) {
      if (std::find(ids.begin(), ids.end(), piece) == ids.end()) ids.push_back(std::move(piece));
    }
  }
  if (ids.empty()) return std::unexpected(union_error("a union with no unionOf"));

  std::vector<Member> members;
  for (const std::string& id : ids) {
    const auto found = definitions.find(id);
    if (found == definitions.end()) {
      return std::unexpected(union_error(fmt::format("the member DataSource '{}' is not defined", id)));
    }
    const Json& member = found->second;
    const bool usable = member.is_object() && !member.if_object()->empty();
    const std::string* server_type = usable ? text_member(member, "serverType") : nullptr;
    if (server_type != nullptr && *server_type == "union") {
      return std::unexpected(union_error(fmt::format("the member '{}' is itself a union, which is not supported", id)));
    }
    if (server_type == nullptr || *server_type != "sql") {
      return std::unexpected(union_error(fmt::format("the member '{}' is not a SQL DataSource", id)));
    }
    members.push_back({id, object_fields(member)});
  }

  std::vector<UnionFieldEntry> entries;
  std::vector<ExplicitMapping> mappings;
  for (const Json& own : object_fields(definition)) {
    if (auto entry = explicit_field(own, members, mappings)) entries.push_back(std::move(*entry));
  }

  // Names that members offer with different Edm types never come back once dropped.
  std::set<std::string, std::less<>> excluded;
  for (std::size_t position = 0; position < members.size(); ++position) {
    for (const Json& field : members[position].fields) {
      const std::string* name = text_member(field, "name");
      if (name == nullptr || !is_plain_column_field(field) || mapped(mappings, position, *name) ||
          excluded.contains(*name)) {
        continue;
      }
      const auto entry = std::find_if(entries.begin(), entries.end(),
                                      [&](const UnionFieldEntry& e) { return name_of(e.field) == *name; });
      if (entry == entries.end()) {
        entries.push_back({derived_field(field), {position}});
      } else if (edm_type_of(entry->field) == edm_type_of(field)) {
        if (std::find(entry->suppliers.begin(), entry->suppliers.end(), position) == entry->suppliers.end()) {
          entry->suppliers.push_back(position);
        }
      } else {
        entries.erase(entry);
        excluded.insert(*name);
      }
    }
  }

  const std::string* written_strategy = text_member(definition, "defaultUnionFieldsStrategy");
  const std::string_view strategy = written_strategy != nullptr ? std::string_view(*written_strategy) : "matching";
  std::erase_if(entries, [&](const UnionFieldEntry& entry) {
    const std::string_view name = name_of(entry.field);
    if (strategy == "all") return false;
    const bool explicit_name = std::any_of(mappings.begin(), mappings.end(),
                                           [&](const ExplicitMapping& m) { return m.union_field == name; });
    if (explicit_name) return false;
    if (strategy == "intersect") return entry.suppliers.size() != members.size();
    return entry.suppliers.size() < 2;
  });

  ResolvedUnion resolved;
  for (std::size_t position = 0; position < members.size(); ++position) {
    catalog::UnionMember member{.set = ir::SharedText(members[position].id), .columns = {}};
    for (const UnionFieldEntry& entry : entries) {
      const std::string_view name = name_of(entry.field);
      std::optional<ir::SharedText> column;
      const auto mapping = std::find_if(mappings.begin(), mappings.end(), [&](const ExplicitMapping& m) {
        return m.union_field == name && m.member == position;
      });
      if (mapping != mappings.end()) {
        column = ir::SharedText(mapping->member_field);
      } else {
        const auto& fields = members[position].fields;
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const Json& f) {
          return text_member(f, "name") != nullptr && name_of(f) == name;
        });
        if (field != fields.end() && is_plain_column_field(*field) && !mapped(mappings, position, name) &&
            edm_type_of(*field) == edm_type_of(entry.field)) {
          column = ir::SharedText(name);
        }
      }
      member.columns.push_back({ir::SharedText(name), std::move(column)});
    }
    resolved.members.push_back(std::move(member));
  }
  for (UnionFieldEntry& entry : entries) {
    JsonObject& field = *entry.field.if_object();
    field.set("canSave", Json(false));
    field.sort_members_by_name();
    resolved.fields.push_back(std::move(entry.field));
  }
  return resolved;
}

}  // namespace vorel::metadata
