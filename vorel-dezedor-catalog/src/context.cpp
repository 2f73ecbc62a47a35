#include <vorel/catalog/context.hpp>

#include "unicode_class.hpp"

namespace vorel::catalog {

std::optional<ir::ScalarType> context_value_type(std::string_view text) {
  if (text.size() >= 4 && text.starts_with("Edm.")) text.remove_prefix(4);
  using ir::ScalarKind;
  if (text == "String") return ir::ScalarType::of(ScalarKind::string);
  if (text == "Int64" || text == "Int32" || text == "Int16" || text == "SByte" || text == "Byte") {
    return ir::ScalarType::of(ScalarKind::int64);
  }
  // No precision or scale: a declared Decimal takes any decimal value.
  if (text == "Decimal") return ir::ScalarType::decimal(std::nullopt, std::nullopt);
  if (text == "Boolean") return ir::ScalarType::of(ScalarKind::boolean);
  if (text == "Guid") return ir::ScalarType::of(ScalarKind::guid);
  if (text == "Date") return ir::ScalarType::of(ScalarKind::date);
  return std::nullopt;
}

std::vector<ContextReference> find_context_references(std::string_view text) {
  std::vector<ContextReference> references;
  bool quoted = false;
  // A reference may not continue a longer name, a $-name or a member or path step.
  bool after_name_char = false;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = offset;
    const std::int32_t c = next_code_point(text, offset);
    if (c == '\'') {
      quoted = !quoted;
      after_name_char = false;
      continue;
    }
    const bool starts_reference = !quoted && !after_name_char && (is_alphabetic(c) || c == '_');
    if (!starts_reference) {
      after_name_char = is_alphanumeric(c) || c == '$' || c == '.' || c == '/' || c == '_';
      continue;
    }
    std::size_t end = offset;
    while (end < text.size()) {
      std::size_t next = end;
      const std::int32_t d = next_code_point(text, next);
      if (!is_alphanumeric(d) && d != '_' && d != '.') break;
      end = next;
    }
    const std::string_view reference = text.substr(start, end - start);
    if (reference.starts_with("context.")) {
      references.push_back({ContextReference::Kind::context, std::string(reference.substr(8)), start, end});
    } else if (reference.starts_with("user.")) {
      references.push_back({ContextReference::Kind::user, std::string(reference.substr(5)), start, end});
    }
    offset = end;
    // The reference ends at a character that is not part of a name.
    after_name_char = false;
  }
  return references;
}

ContextReferences collect_context_references(std::string_view text) {
  ContextReferences references;
  for (auto& reference : find_context_references(text)) {
    auto& names = reference.kind == ContextReference::Kind::context ? references.context : references.user;
    names.push_back(std::move(reference.name));
  }
  return references;
}

}  // namespace vorel::catalog
