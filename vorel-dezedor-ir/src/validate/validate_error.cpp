#include <vorel/ir/validate_error.hpp>

#include <fmt/format.h>

namespace vorel::ir {
namespace {

std::string set_text(const SourceRef& set) { return fmt::format("{}@{}", set.set.view(), set.database.view()); }

std::string typing_text(const ValidateError& error) {
  std::string out = fmt::format("{}: {}", error.role, error.typing_error.text());
  if (!error.at.empty()) out += fmt::format(" at {}", error.at);
  if (auto* span = std::get_if<OriginSpan>(&error.origin)) {
    out += fmt::format(" ({}..{})", span->start, span->end);
  } else if (auto* path = std::get_if<OriginPath>(&error.origin)) {
    out += fmt::format(" ({})", path->path.view());
  }
  return out;
}

}  // namespace

std::string ValidateError::text() const {
  switch (kind) {
    case Kind::unknown_node: return fmt::format("plan#{} does not exist", index(plan));
    case Kind::unknown_expr: return fmt::format("expression e{} does not exist", index(expr));
    case Kind::not_a_tree:
      return fmt::format("plan#{} is reached from more than one place, or from below itself (plans are trees)", index(plan));
    case Kind::too_deep: return fmt::format("plan depth exceeds the limit of {}", limit);
    case Kind::unknown_entity_set: return fmt::format("unknown entity set {}", set_text(set));
    case Kind::typing: return typing_text(*this);
    case Kind::unknown_column: return fmt::format("unknown column `{}`", name.view());
    case Kind::duplicate_column: return fmt::format("duplicate column `{}`", name.view());
    case Kind::column_type: return fmt::format("column `{}` is {}, found {}", name.view(), first.text(), second.text());
    case Kind::collation_required: return fmt::format("{}: string needs an explicit collation", role);
    case Kind::collation_not_allowed: return fmt::format("{}: collation given for a non-string", role);
    case Kind::no_ordering: return fmt::format("{}: {} has no ordering", role, first.text());
    case Kind::not_comparable: return fmt::format("{}: {} cannot be compared", role, first.text());
    case Kind::unresolved: return fmt::format("{}: unresolved collation or enum literal (run typing::resolve first)", role);
    case Kind::param_types:
      return fmt::format("param#{} is used with types {} and {}", count, first.text(), second.text());
    case Kind::rule: return fmt::format("{}: {}", role, message);
    case Kind::row_width: return fmt::format("row {} has {} cells, expected {}", count, other, limit);
    case Kind::cell_not_constant:
      return fmt::format("cell [{}][{}] refers to a row field; cells must be constant", count, other);
    case Kind::keyset_unsorted: return "keyset paging needs sorted input";
    case Kind::keyset_width: return fmt::format("keyset position has {} values for {} sort keys", other, count);
    case Kind::expand_leaf:
      return fmt::format("the expanded sub-plan's correlation leaf must be a scan of {} or an input", set_text(set));
    case Kind::correlation_leaf:
      return fmt::format("correlated sub-plan plan#{} must have a scan or an input as its correlation leaf", index(plan));
    case Kind::expand_reused: return fmt::format("expand#{} is used by more than one `Expand`", count);
    case Kind::expand_too_deep: return fmt::format("expand nesting exceeds the limit of {}", limit);
    case Kind::union_columns: return "union inputs have different columns";
    case Kind::write_not_allowed:
      return "a write cannot appear here (only at the root, as a batch operation, nested insert or DMI default plan)";
    case Kind::key_selector: return fmt::format("a key selector must name exactly the key fields of {}", set_text(set));
    case Kind::nested_insert: return fmt::format("nested insert: {}", message);
    case Kind::too_many_set_elements: return fmt::format("{} set elements exceed the limit of {}", count, limit);
    case Kind::too_many_inserted_rows: return fmt::format("{} inserted rows exceed the limit of {}", count, limit);
    case Kind::batch: return fmt::format("batch: {}", batch_error.text());
  }
  return {};
}

void ValidateError::fmt_text(TextSink& sink) const { sink.append(text()); }

}  // namespace vorel::ir
