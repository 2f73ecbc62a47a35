// The entry of a read: count discovery, the empty check, lowering, rendering, comments, labels.
#include <map>
#include <set>

#include <vorel/sql/lower.hpp>

#include "lower/lower_parts.hpp"

namespace vorel::sql {
namespace {

// The input of a single-input wrapper, or nothing.
std::optional<ir::PlanId> wrapped_input(const ir::PlanNode& node) {
  if (const auto* n = node.get_if<ir::FilterNode>()) return n->input;
  if (const auto* n = node.get_if<ir::ProjectNode>()) return n->input;
  if (const auto* n = node.get_if<ir::SortNode>()) return n->input;
  if (const auto* n = node.get_if<ir::WindowNode>()) return n->input;
  if (const auto* n = node.get_if<ir::PageNode>()) return n->input;
  if (const auto* n = node.get_if<ir::ExpandNode>()) return n->input;
  if (const auto* n = node.get_if<ir::SearchNode>()) return n->input;
  return std::nullopt;
}

void discover_count(LowerCtx& ctx, ir::PlanId id) {
  bool continued_keyset = false;
  for (;;) {
    const auto& node = ctx.plan.node(id);
    if (const auto* page = node.get_if<ir::PageNode>()) {
      if (const auto* token = std::get_if<ir::TokenPaging>(&page->paging); token && token->after) continued_keyset = true;
    }
    auto next = wrapped_input(node);
    if (!next) break;
    id = *next;
  }
  const auto* count = ctx.plan.node(id).get_if<ir::CountNode>();
  if (count && count->mode == ir::CountMode::exact) {
    ctx.read_count_node = id;
    ctx.separate_count = continued_keyset || !ctx.single_statement_count;
  } else {
    ctx.read_count_node.reset();
    ctx.separate_count = continued_keyset;
  }
}

SqlResult<bool> known_empty(const LowerCtx& ctx, ir::PlanId id) {
  for (;;) {
    const auto& node = ctx.plan.node(id);
    if (const auto* page = node.get_if<ir::PageNode>()) {
      std::optional<ir::ExprId> take;
      if (const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging)) take = offset->take;
      else take = std::get<ir::TokenPaging>(page->paging).take;
      if (take) {
        auto bound = page_bound(ctx, *take, "take");
        if (!bound) return std::unexpected(std::move(bound.error()));
        if (*bound == 0) return true;
      }
    }
    auto next = wrapped_input(node);
    if (!next) return false;
    id = *next;
  }
}

std::optional<ir::PlanId> first_scan(const LowerCtx& ctx, ir::PlanId id) {
  for (;;) {
    const auto& node = ctx.plan.node(id);
    if (node.get_if<ir::ScanNode>()) return id;
    if (const auto* n = node.get_if<ir::CountNode>()) { id = n->input; continue; }
    if (const auto* n = node.get_if<ir::JoinNode>()) { id = n->outer; continue; }
    if (const auto* n = node.get_if<ir::AggregateNode>()) { id = n->input; continue; }
    auto next = wrapped_input(node);
    if (!next) return std::nullopt;
    id = *next;
  }
}

// "/* vorel read Name */ ": the table's name keeps letters, digits, space, "-" and "_" only, so
// the comment can never be closed early.
std::optional<std::string> statement_comment(LowerCtx& ctx, ir::PlanId id, std::string_view kind) {
  if (ctx.generated_names) return std::nullopt;
  auto scan = first_scan(ctx, id);
  if (!scan) return std::nullopt;
  auto table = ctx.tables.table(ctx.plan.node(*scan).get_if<ir::ScanNode>()->source, ctx.facts);
  if (!table) return std::nullopt;
  std::string reduced;
  for (unsigned char c : table->name) {
    if (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c >= 0x80) reduced += char(c);
  }
  return "/* vorel " + std::string(kind) + " " + reduced + " */ ";
}

void relabel(std::vector<ColumnShape>& shapes, const std::map<std::string, std::set<std::string>>& labels) {
  for (auto& shape : shapes) {
    if (auto* value = std::get_if<ValueShape>(&shape.shape)) {
      auto found = labels.find(value->name);
      if (found == labels.end()) continue;
      std::string joined;
      for (const auto& label : found->second) {
        if (!joined.empty()) joined += ", ";
        joined += label;
      }
      value->name = std::move(joined);
    } else if (auto* row = std::get_if<RowShape>(&shape.shape)) {
      relabel(row->children, labels);
    }
  }
}

Statement prefixed(const std::optional<std::string>& comment, Statement statement) {
  if (!comment) return statement;
  auto out = Statement::from_string(*comment);
  out.append(statement);
  return out;
}

}  // namespace

SqlResult<LoweredRead> lower_read(LowerCtx& ctx, ir::PlanId root) {
  discover_count(ctx, root);
  auto empty = known_empty(ctx, root);
  if (!empty) return std::unexpected(std::move(empty.error()));
  auto select = lower_node(ctx, root, nullptr);
  if (!select) return std::unexpected(std::move(select.error()));
  auto rendered = render_select(ctx, *select, false, ctx.generated_names);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  LoweredRead read;
  read.count_index = rendered->count_index;
  read.column_count = rendered->column_count;
  read.passthrough = ctx.facts.passthrough;
  read.known_empty = *empty;
  read.rows = prefixed(statement_comment(ctx, root, "read"), std::move(rendered->sql));
  if (ctx.read_count_slot) read.count = prefixed(statement_comment(ctx, root, "count"), *ctx.read_count_slot);
  read.count_separately = read.count && ctx.separate_count && !read.known_empty;
  std::map<std::string, std::set<std::string>> labels;
  for (auto id : ctx.plan.subtree_ids(root)) {
    const auto* scan = ctx.plan.node(id).get_if<ir::ScanNode>();
    if (!scan) continue;
    auto table = ctx.tables.table(scan->source, ctx.facts);
    if (!table) continue;
    for (const auto& column : table->columns) labels[column.name].insert(column.label);
  }
  read.traverse_checks = ctx.traverse_checks;
  read.nested_limit = ctx.nested_limit;
  read.shapes = std::move(rendered->shapes);
  relabel(read.shapes, labels);
  return read;
}

}  // namespace vorel::sql
