// Predicate paths through single-valued navigations as flat columns of the scope, and the
// refusals of the paths that stay.
#include <fmt/format.h>

#include <vorel/ir/expr_walk.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "lower/lower_errors.hpp"
#include "lower/predicate.hpp"

namespace vorel::odata::lower {

namespace {

std::string join_path(const std::vector<ir::SharedText>& segments) {
  std::string text;
  for (const auto& segment : segments) {
    if (!text.empty()) text += '/';
    text += segment.view();
  }
  return text;
}

bool same_set(const catalog::EntitySet& a, const catalog::EntitySet& b) { return a.name == b.name; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool on_boundary(std::string_view text, std::uint64_t at) {
  if (at == text.size()) return true;
  if (at > text.size()) return false;
  return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

std::optional<ir::OriginSpan> issue_span(const ir::TypingIssue& issue) {
  if (const auto* span = std::get_if<ir::OriginSpan>(&issue.origin)) return *span;
  return std::nullopt;
}

std::string error_text_at_span(std::string_view text, std::string_view label, const ir::TypingIssue& issue) {
  if (auto span = issue_span(issue)) {
    if (span->start <= span->end && span->end <= text.size() && on_boundary(text, span->start) &&
        on_boundary(text, span->end)) {
      if (auto decoded = percent_decode_utf8(text.substr(span->start, span->end - span->start))) return *decoded;
    }
  }
  return std::string(label);
}

}  // namespace

std::optional<std::string> percent_decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '%') {
      out.push_back(bytes[i]);
      continue;
    }
    if (i + 2 >= bytes.size()) return std::nullopt;
    const int high = hex_value(bytes[i + 1]);
    const int low = hex_value(bytes[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!platform::is_valid_utf8(out)) return std::nullopt;
  return out;
}

Result<std::optional<ir::SharedText>> resolve_path(LoweringContext& context, const catalog::EntitySet& set,
                                                   const std::vector<ir::SharedText>& segments) {
  const std::string text = join_path(segments);
  if (catalog::find_property_by_name(set.properties, text)) return ir::SharedText(text);
  if (!context.scope || set.navigations.empty() || !same_set(set, context.scope->set)) return std::nullopt;
  const catalog::EntitySet* current = &set;
  std::vector<ir::SharedText> chain;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const auto* navigation = catalog::find_navigation_by_name(current->navigations, segments[i].view());
    if (navigation == nullptr || navigation->many) return std::nullopt;
    chain.push_back(navigation->name);
    current = &set_in_slot(context, navigation->target_slot);
  }
  const std::string_view last = segments.back().view();
  const auto* property = catalog::find_property_by_name(current->properties, last);
  if (property == nullptr) {
    if (catalog::find_navigation_by_name(current->navigations, last)) {
      return std::unexpected(
          not_implemented(fmt::format("`{}` ends at the navigation property `{}`; only its properties can be used",
                                      text, last))
              .with_target(text));
    }
    return std::unexpected(
        invalid_query(fmt::format("`{}` is not a property of `{}` (in `{}`)", last, current->name.view(), text))
            .with_target(text));
  }
  ir::SharedText alias(text);
  auto& joined = context.scope->joined_columns;
  for (const auto& column : joined) {
    if (column.column.name == alias) return alias;
  }
  JoinedColumn column;
  column.chain = std::move(chain);
  column.column = catalog::CatalogProperty{.name = alias, .type = property->type, .list_valued = property->list_valued,
                                           .nullable = true};
  for (const auto& entry : current->collation_overrides) {
    if (entry.property == last) {
      column.collation = entry;
      column.collation->property = alias;
      break;
    }
  }
  joined.push_back(std::move(column));
  return alias;
}

SetView widen_set(const LoweringContext& context, const catalog::EntitySet& set) {
  if (!context.scope) return Unchanged{};
  const auto& scope = *context.scope;
  if (scope.joined_columns.empty() && scope.computed_columns.empty()) return Unchanged{};
  if (set.navigations.empty() || !same_set(set, scope.set)) return Unchanged{};
  catalog::EntitySet widened = set;
  for (const auto& column : scope.joined_columns) {
    if (catalog::find_property_by_name(widened.properties, column.column.name.view())) continue;
    widened.properties.push_back(column.column);
    if (column.collation) widened.collation_overrides.push_back(*column.collation);
  }
  for (const auto& column : scope.computed_columns) {
    if (catalog::find_property_by_name(widened.properties, column.column.name.view())) continue;
    widened.properties.push_back(column.column);
    if (column.collation) widened.collation_overrides.push_back(*column.collation);
  }
  return widened;
}

Result<SetView> lower_navigation_paths(LoweringContext& context, const catalog::EntitySet& set, ir::ExprId root,
                                       std::string_view label) {
  std::vector<std::pair<ir::ExprId, std::vector<ir::SharedText>>> paths;
  {
    ir::walk_expr(context.plan.exprs(), root, [&](ir::ExprId id, const ir::ExprNode& node) {
      if (const auto* field = node.get_if<ir::FieldExpr>(); field && !field->field.var && field->field.path.size() >= 2) {
        paths.emplace_back(id, field->field.path);
      }
      return true;
    });
  }
  auto& arena = context.plan.exprs();
  for (const auto& [id, segments] : paths) {
    auto alias = resolve_path(context, set, segments);
    if (!alias) {
      if (const auto* span = std::get_if<ir::OriginSpan>(&arena.origin(id))) {
        return std::unexpected(with_source(std::move(alias.error()), label, span->start, span->end));
      }
      return std::unexpected(std::move(alias.error()));
    }
    if (!*alias) continue;
    if (auto replaced = arena.replace(id, ir::FieldExpr{ir::FieldRef{std::nullopt, {**alias}}}); !replaced) {
      return std::unexpected(ir_error_to_odata(replaced.error()));
    }
  }
  return widen_set(context, set);
}

ODataError report_type_error(const ir::ExprArena& arena, std::string_view label, std::string_view text,
                             const catalog::EntitySet& set, const std::vector<ir::TypingIssue>& issues) {
  auto locate = [&](ODataError error, const ir::TypingIssue& issue) {
    error = std::move(error).with_target(error_text_at_span(text, label, issue)).with_option(std::string(label));
    if (auto span = issue_span(issue)) error = with_source(std::move(error), label, span->start, span->end);
    return error;
  };
  for (const auto& issue : issues) {
    if (issue.error.kind != ir::TypingError::Kind::unknown_field) continue;
    // The whole path of the field at fault, not only the steps typing got through.
    std::string path = issue.error.text_field;
    if (arena.contains(issue.expr)) {
      if (const auto* field = arena.node(issue.expr).get_if<ir::FieldExpr>(); field && !field->field.var) {
        path = join_path(field->field.path);
      }
    }
    const std::string_view first = std::string_view(path).substr(0, path.find('/'));
    const auto* navigation = catalog::find_navigation_by_name(set.navigations, first);
    if (navigation == nullptr) continue;
    if (navigation->many) {
      return locate(invalid_query(fmt::format("{}: `{}` is collection-valued: use `{}/any(...)`, `{}/all(...)` or `{}/$count`",
                                              label, first, first, first, first)),
                    issue);
    }
    return locate(not_implemented(fmt::format("{}: `{}` goes through the navigation property `{}`, which is "
                                              "collection-valued or not a path of single-valued navigations; only "
                                              "single-valued paths are supported",
                                              label, path, first)),
                  issue);
  }
  const auto& first = issues.front();
  ODataError error = locate(invalid_query(fmt::format("{}: {}", label, first.error.text())), first);
  auto& extra = error.ensure_extra();
  for (const auto& issue : issues) {
    extra.details.push_back(ODataErrorDetail{.code = "InvalidQuery",
                                             .message = issue.error.text(),
                                             .target = error_text_at_span(text, label, issue)});
    if (auto span = issue_span(issue)) {
      extra.detail_locations.emplace_back(std::pair<std::size_t, std::size_t>(span->start, span->end));
    } else {
      extra.detail_locations.emplace_back(std::nullopt);
    }
  }
  return error;
}

}  // namespace vorel::odata::lower
