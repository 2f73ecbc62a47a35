#include <vorel/odata/user_source.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/odata/engine.hpp>

#include "engine/value_literal.hpp"


namespace vorel::odata {
namespace {

const UserSourceDeclaration& declaration_of(const ODataEngine& engine) { return *engine.settings().context.user_source; }

}  // namespace

std::vector<std::pair<std::string, ir::ScalarType>> user_source_properties(const catalog::EntitySet& set) {
  std::vector<std::pair<std::string, ir::ScalarType>> properties;
  properties.reserve(set.properties.size());
  for (const auto& property : set.properties) properties.emplace_back(std::string(property.name.view()), property.type.scalar_type());
  return properties;
}

Result<UserSubject> user_source_subject(const ODataEngine& engine, const std::optional<Caller>& caller) {
  const auto& source = declaration_of(engine);
  const auto* set = catalog::find_entity_set_by_name(engine.catalog().sets(), source.set);
  if (set == nullptr) return std::unexpected(internal_error(fmt::format("the user source `{}` is not an entity set", source.set)));
  UserSubject result;
  for (auto& [name, type] : user_source_properties(*set)) result.types.emplace(std::move(name), std::move(type));
  const auto subject_type = result.types.find(source.subject);
  if (subject_type == result.types.end()) {
    return std::unexpected(internal_error(fmt::format("the user source has no property `{}`", source.subject)));
  }
  if (source.issuer && (!caller || !caller->issuer)) return result;
  if (!caller || !caller->user_id) return result;
  auto converted = ir::Value::parse_scalar(subject_type->second, *caller->user_id);
  if (converted && !converted->is_null()) result.subject = std::move(*converted);
  return result;
}

Result<std::string> value_literal_text(const ir::Value& value) {
  auto printed = print_typed_literal(value);
  if (!printed) return std::unexpected(internal_error(fmt::format("a value has no literal form: {}", printed.error())));
  return std::move(*printed);
}

Result<std::string> user_source_filter(const ODataEngine& engine, const std::optional<Caller>& caller,
                                       const ir::Value& subject) {
  if (!engine.settings().context.user_source) return std::unexpected(internal_error("no user source"));
  const auto& source = declaration_of(engine);
  auto subject_literal = value_literal_text(subject);
  if (!subject_literal) return std::unexpected(std::move(subject_literal.error()));
  // The caller's values enter only as printed literals: quotes doubled and "%" escaped, so that
  // nothing in them can become syntax when the query parser reads the text.
  std::string filter = fmt::format("{} eq {}", source.subject, *subject_literal);
  if (!source.issuer) return filter;
  if (!caller || !caller->issuer) return std::unexpected(internal_error("issuer-qualified lookup without an issuer"));
  auto issuer_literal = value_literal_text(ir::Value::string(*caller->issuer));
  if (!issuer_literal) return std::unexpected(std::move(issuer_literal.error()));
  return fmt::format("({}) and {} eq {}", filter, *source.issuer, *issuer_literal);
}

Result<UserSourceResult> resolve_user_source(const ODataEngine& engine, const EngineRequest& request) {
  if (!engine.settings().context.user_source) return UserSourceResult{};
  const auto& source = declaration_of(engine);
  auto subject = user_source_subject(engine, request.caller);
  if (!subject) return std::unexpected(std::move(subject.error()));
  UserSourceResult result{.types = std::move(subject->types)};
  if (subject->subject) {
    auto filter = user_source_filter(engine, request.caller, *subject->subject);
    if (!filter) return std::unexpected(std::move(filter.error()));
    const ReadExecution* execution = engine.read_execution();
    if (execution == nullptr) {
      return std::unexpected(
          not_implemented(fmt::format("the user source `{}` cannot be read: reads are not served yet", source.set)));
    }
    auto rows = execution->read_rows(engine, request, source.set, *filter, 2);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->size() > 1) {
      return std::unexpected(internal_error_with_message(
          fmt::format("the user source `{}` has more than one row for the caller", source.set)));
    }
    if (rows->size() == 1) {
      for (const auto& [name, value] : rows->front()) result.record.insert_or_assign(std::string(name.view()), value);
    }
  }
  if (source.required && result.record.empty()) {
    return std::unexpected(ODataError(403, "Forbidden", "the caller has no user record"));
  }
  return result;
}

}  // namespace vorel::odata
