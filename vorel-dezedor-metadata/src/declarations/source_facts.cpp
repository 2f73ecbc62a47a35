// The column and write facts of a source, gathered field by field while its entity type is built.
#include "declarations/entity_steps.hpp"

#include <algorithm>

#include <vorel/metadata/declared_operations.hpp>
#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/binding_attributes.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

const Json* written_first(const FieldInput& field, std::string_view key) {
  if (field.written != nullptr) {
    if (const Json* value = field.written->find(key)) return value;
  }
  return field.merged.find(key);
}

ir::SharedText shared(std::string_view text) { return ir::SharedText(text); }

// The first unnamed fetch binding; an empty object ends the search with nothing.
const Json* default_fetch_binding(const Json* bindings) {
  if (bindings == nullptr || !bindings->is_array()) return nullptr;
  for (const Json& binding : *bindings->if_array()) {
    if (!binding.is_object()) continue;
    if (binding.if_object()->empty()) return nullptr;
    const std::string* id = text_member(binding, "operationId");
    if (id != nullptr && !id->empty()) continue;
    const Json* type = binding.find("operationType");
    if (type == nullptr || !type->is_string() || *type->if_string() == "fetch") return &binding;
  }
  return nullptr;
}

}  // namespace

void record_field_facts(BuildContext& context, const FieldInput& field, const BuiltProperty& built,
                        LocalQueryLists& lists) {
  SetFacts& facts = set_facts_entry(context, field.source);
  const ir::SharedText name = shared(field.name);
  if (built.generated) facts.generated_fields.push_back(name);
  if (built.sequence) facts.sequence_fields.push_back(name);
  if (built.computed) facts.computed_fields.push_back(name);
  if (built.not_updatable) facts.not_updatable_fields.push_back(name);
  if (built.not_insertable) facts.not_insertable_fields.push_back(name);

  record_unique_checks(context, field.source, field.name, field.merged);
  SetFacts& same_facts = set_facts_entry(context, field.source);

  const Json* hash = written_first(field, "storeWithHash");
  if (hash != nullptr && hash->is_string()) {
    if (!hash->if_string()->empty() && *hash->if_string() != "none") {
      same_facts.hashed_fields.push_back(HashedField{name, *hash->if_string()});
    }
  } else if (const std::string* type = text_member(field.merged, "type"); type != nullptr && *type == "password") {
    same_facts.hashed_fields.push_back(HashedField{name, "bcrypt"});
  }

  const std::string* type = text_member(field.merged, "type");
  if (const auto kind = audit_kind(type != nullptr ? std::optional<std::string_view>(*type) : std::nullopt)) {
    same_facts.audit_fields.emplace_back(name, *kind);
  }

  if (const Json* size = written_first(field, "maxFileSize")) {
    if (const auto limit = unsigned_attribute(*size)) {
      same_facts.max_file_sizes.emplace_back(name, *limit);
      const auto raw = context.merged_definitions.find(field.source);
      const std::string* message =
          raw != context.merged_definitions.end() ? text_member(raw->second, "maxFileSizeExceededMessage") : nullptr;
      same_facts.max_file_size_message = message != nullptr ? std::optional<std::string>(*message) : std::nullopt;
    }
  }

  JoinText join{.field = name,
                .join_string = field_text_with_fallback(field.written, &field.merged, "joinString"),
                .join_prefix = field_text_with_fallback(field.written, &field.merged, "joinPrefix"),
                .join_suffix = field_text_with_fallback(field.written, &field.merged, "joinSuffix")};
  if (join.join_string || join.join_prefix || join.join_suffix) {
    context.set_query_facts[std::string(field.source)].join_texts.push_back(std::move(join));
  }

  const CsdlProperty& property = built.property;
  if (property.max_length && *property.max_length <= UINT32_MAX) {
    same_facts.max_lengths.emplace_back(name, static_cast<std::uint32_t>(*property.max_length));
  }
  const std::string* recorded = find_field_type(context.field_types, field.source, field.name);
  const std::string_view edm = recorded != nullptr ? std::string_view(*recorded) : std::string_view(property.type);
  if (edm == "Edm.String" && is_true_value(written_first(field, "emptyAsNull"))) {
    same_facts.empty_as_null_fields.push_back(name);
  }
  if (edm == "Edm.Date" || edm == "Edm.TimeOfDay" || edm == "Edm.DateTimeOffset") {
    const auto facets = context.settings.column_facts.find({std::string(field.source), std::string(field.name)});
    if (facets != context.settings.column_facts.end()) same_facts.temporal_facets.emplace_back(name, facets->second);
  }
  if (built.not_filterable) lists.not_filterable.push_back(name);
  if (built.not_sortable) lists.not_sortable.push_back(name);
}

bool binding_allows_write_without_read(const Json* bindings, bool has_key, std::string_view operation_type) {
  if (bindings == nullptr || !bindings->is_array()) return false;
  for (const Json& binding : *bindings->if_array()) {
    const std::string* type = binding.is_object() ? text_member(binding, "operationType") : nullptr;
    if (type == nullptr || *type != operation_type) continue;
    if (is_true_value(binding.find("allowMultiUpdate"))) return true;
    if (has_key) {
      const Json* provides = binding.find("providesMissingKeys");
      if (provides != nullptr) {
        if (is_true_value(provides)) return true;
        continue;
      }
    }
  }
  return false;
}

void record_keyed_facts(BuildContext& context, std::string_view source, const Json* written,
                        std::span<const BindingProperty> columns, LocalQueryLists lists) {
  const Json* bindings = written != nullptr ? written->find("operationBindings") : nullptr;
  if (const Json* fetch = default_fetch_binding(bindings)) {
    std::vector<std::string> texts;
    if (const Json* excluded = fetch->find("excludeCriteriaFields")) {
      if (const std::string* text = excluded->if_string()) {
        texts.push_back(*text);
      } else if (const platform::JsonArray* items = excluded->if_array()) {
        for (const Json& item : *items) {
          if (const std::string* text = item.if_string()) texts.push_back(*text);
        }
      }
    }
    for (const std::string& piece : nonempty_pieces(texts)) {
      const bool column = std::any_of(columns.begin(), columns.end(), [&](const BindingProperty& c) { return c.name == piece; });
      const bool listed = std::any_of(lists.not_filterable.begin(), lists.not_filterable.end(),
                                      [&](const ir::SharedText& name) { return name == piece; });
      if (column && !listed) lists.not_filterable.emplace_back(piece);
    }
  }

  bool has_key = false;
  if (const Json* fields = written != nullptr ? written->find("fields") : nullptr; fields != nullptr && fields->is_array()) {
    has_key = std::any_of(fields->if_array()->begin(), fields->if_array()->end(),
                          [](const Json& field) { return field.is_object() && is_true_value(field.find("primaryKey")); });
  }
  const bool update = binding_allows_write_without_read(bindings, has_key, "update");
  const bool remove = binding_allows_write_without_read(bindings, has_key, "remove");
  if (update || remove) {
    SetFacts& facts = set_facts_entry(context, source);
    facts.update_without_read = update;
    facts.delete_without_read = remove;
  }
  SetQueryFacts& query = context.set_query_facts[std::string(source)];
  query.not_filterable_fields = std::move(lists.not_filterable);
  query.not_sortable_fields = std::move(lists.not_sortable);
}

}  // namespace vorel::metadata
