#include <vorel/residual/program.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/ir/expr.hpp>
#include <vorel/residual/resolve.hpp>

#include "exec/scan_order.hpp"
#include "exec/semi_lookup.hpp"

namespace vorel::residual {

const ir::ColumnList& ProgramTables::row_type(ir::PlanId node) const {
  const auto found = node_row_types.find(node);
  return found == node_row_types.end() ? ir::empty_columns() : found->second;
}

ir::PlanId correlation_leaf(const ir::Plan& plan, ir::PlanId root) {
  ir::PlanId at = root;
  for (;;) {
    const ir::PlanNode& node = plan.node(at);
    switch (node.kind()) {
      case ir::PlanKind::filter: at = node.get_if<ir::FilterNode>()->input; break;
      case ir::PlanKind::project: at = node.get_if<ir::ProjectNode>()->input; break;
      case ir::PlanKind::aggregate: at = node.get_if<ir::AggregateNode>()->input; break;
      case ir::PlanKind::window: at = node.get_if<ir::WindowNode>()->input; break;
      case ir::PlanKind::search: at = node.get_if<ir::SearchNode>()->input; break;
      case ir::PlanKind::sort: at = node.get_if<ir::SortNode>()->input; break;
      case ir::PlanKind::page: at = node.get_if<ir::PageNode>()->input; break;
      case ir::PlanKind::count: at = node.get_if<ir::CountNode>()->input; break;
      case ir::PlanKind::join: at = node.get_if<ir::JoinNode>()->outer; break;
      case ir::PlanKind::expand: at = node.get_if<ir::ExpandNode>()->input; break;
      default: return at;
    }
  }
}

std::vector<ir::SourceRef> touched_entity_sets(const ir::Plan& plan, ir::PlanId root) {
  std::vector<ir::SourceRef> sets;
  for (const ir::PlanId id : plan.subtree_ids(root)) {
    const ir::PlanNode& node = plan.node(id);
    if (const auto* scan = node.get_if<ir::ScanNode>()) sets.push_back(scan->source);
    else if (const auto* insert = node.get_if<ir::InsertNode>()) sets.push_back(insert->target);
    else if (const auto* update = node.get_if<ir::UpdateNode>()) sets.push_back(update->target);
    else if (const auto* erase = node.get_if<ir::DeleteNode>()) sets.push_back(erase->target);
    else if (const auto* upsert = node.get_if<ir::UpsertNode>()) sets.push_back(upsert->target);
  }
  const auto key = [](const ir::SourceRef& ref) { return std::pair(ref.set.view(), ref.database.view()); };
  std::sort(sets.begin(), sets.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  sets.erase(std::unique(sets.begin(), sets.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
             sets.end());
  return sets;
}

namespace {

// Forwards only the entity-set question of validation to the caller's lookup.
class ColumnsOnly final : public ir::SchemaSource {
 public:
  explicit ColumnsOnly(ir::SchemaSource& inner) : inner_(inner) {}
  std::optional<ir::SetColumns> entity_set(const ir::SourceRef& set) override { return inner_.entity_set(set); }

 private:
  ir::SchemaSource& inner_;
};

std::optional<std::uint8_t> code_of(const std::optional<ir::Collation>& collation) {
  if (!collation) return std::uint8_t(255);
  if (collation->name.kind == ir::CollationName::Kind::unresolved) return std::nullopt;
  return std::uint8_t(collation->case_mode);
}

// The key class of two key columns, or nothing when they cannot be hash keys.
std::optional<std::uint8_t> key_class(const ir::ColumnType& outer, const ir::ColumnType& inner) {
  const auto* a = std::get_if<ir::IrType>(&outer);
  const auto* b = std::get_if<ir::IrType>(&inner);
  if (!a || !b || a->kind != ir::IrType::Kind::scalar || b->kind != ir::IrType::Kind::scalar) return std::nullopt;
  using K = ir::ScalarKind;
  const K x = a->scalar.kind, y = b->scalar.kind;
  const auto exact = [](K k) { return k == K::int64 || k == K::decimal; };
  if (exact(x) && exact(y)) return 0;
  if ((x == K::double_ && (exact(y) || y == K::double_)) || (y == K::double_ && exact(x))) return 1;
  if (x != y) return std::nullopt;
  switch (x) {
    case K::string: return 2;
    case K::boolean: return 3;
    case K::date: return 4;
    case K::time_of_day: return 5;
    case K::date_time_offset: return 6;
    case K::duration: return 7;
    case K::guid: return 8;
    case K::binary: return 9;
    default: return std::nullopt;
  }
}

class Compiler {
 public:
  Compiler(ResidualProgram& program, ir::SchemaSource& columns) : program_(program), columns_(columns) {}

  Result<void> compile_node(ir::PlanId id) {
    const ir::PlanNode& node = plan().node(id);
    switch (node.kind()) {
      case ir::PlanKind::native:
        for (const auto& param : node.get_if<ir::NativeNode>()->params) {
          if (auto done = expr(empty(), param.expr); !done) return done;
        }
        return {};
      case ir::PlanKind::values:
        for (const auto& row : node.get_if<ir::ValuesNode>()->rows) {
          for (const ir::ExprId cell : row) {
            if (auto done = expr(empty(), cell); !done) return done;
          }
        }
        return {};
      case ir::PlanKind::filter: {
        const auto& filter = *node.get_if<ir::FilterNode>();
        return expr(scope_of(filter.input), filter.predicate);
      }
      case ir::PlanKind::project: {
        const auto& project = *node.get_if<ir::ProjectNode>();
        for (const auto& column : project.columns) {
          if (auto done = expr(scope_of(project.input), column.expr); !done) return done;
        }
        return {};
      }
      case ir::PlanKind::join: return compile_join(id, *node.get_if<ir::JoinNode>());
      case ir::PlanKind::expand: {
        const auto& expand = *node.get_if<ir::ExpandNode>();
        const ir::PlanId leaf = correlation_leaf(plan(), expand.each);
        return prepare_correlation(tables(), expand.each, leaf, scope_of(expand.input), scope_of(leaf),
                                   expand.navigation->keys);
      }
      case ir::PlanKind::aggregate: return compile_aggregate(id, *node.get_if<ir::AggregateNode>());
      case ir::PlanKind::window: return compile_window(id, *node.get_if<ir::WindowNode>());
      case ir::PlanKind::search:
        if (std::holds_alternative<ir::TextSearch>(*node.get_if<ir::SearchNode>()->spec)) {
          return std::unexpected(Error::unsupported(
              "text search: the IR defines no matching or scoring semantics for `SearchQuery::Text`, so it has no "
              "residual implementation; keep it in a backend that declares `search.text`"));
        }
        return {};
      case ir::PlanKind::sort: {
        const auto& sort = *node.get_if<ir::SortNode>();
        return sort_keys(sort.keys, scope_of(sort.input));
      }
      case ir::PlanKind::page: {
        const auto& page = *node.get_if<ir::PageNode>();
        if (const auto* offset = std::get_if<ir::OffsetPaging>(&page.paging)) {
          if (auto done = expr(empty(), offset->skip); !done) return done;
          if (offset->take) return expr(empty(), *offset->take);
          return {};
        }
        const auto& token = std::get<ir::TokenPaging>(page.paging);
        if (auto done = expr(empty(), token.take); !done) return done;
        if (token.after) {
          for (const ir::ExprId value : *token.after) {
            if (auto done = expr(empty(), value); !done) return done;
          }
        }
        return {};
      }
      case ir::PlanKind::traverse: return compile_traverse(id, *node.get_if<ir::TraverseNode>());
      case ir::PlanKind::update: {
        const auto& update = *node.get_if<ir::UpdateNode>();
        const ir::ColumnList target = target_scope(update.target);
        if (auto done = selector(id, update.selector, target); !done) return done;
        for (const auto& assignment : update.set) {
          if (auto done = expr(target, assignment.expr); !done) return done;
        }
        return precondition(update.precondition, target);
      }
      case ir::PlanKind::delete_: {
        const auto& erase = *node.get_if<ir::DeleteNode>();
        const ir::ColumnList target = target_scope(erase.target);
        if (auto done = selector(id, erase.selector, target); !done) return done;
        return precondition(erase.precondition, target);
      }
      case ir::PlanKind::upsert: {
        std::vector<std::uint8_t> codes;
        for (const auto& key : node.get_if<ir::UpsertNode>()->key) {
          const auto code = code_of(key.collation);
          if (!code) return std::unexpected(Error::unsupported("unresolved key collation"));
          codes.push_back(*code);
        }
        tables().key_collations.insert_or_assign(id, std::move(codes));
        return {};
      }
      case ir::PlanKind::invoke:
        for (const auto& arg : node.get_if<ir::InvokeNode>()->args) {
          if (auto done = expr(empty(), arg.expr); !done) return done;
        }
        return {};
      case ir::PlanKind::check: {
        const auto& check = *node.get_if<ir::CheckNode>();
        const ir::ColumnList scope = scope_of(check.input);
        for (const auto& rule : check.rules) {
          if (auto done = expr(scope, rule.when); !done) return done;
          for (const auto& param : rule.params) {
            if (auto done = expr(scope, param.expr); !done) return done;
          }
        }
        if (check.row) return expr(scope, *check.row);
        return {};
      }
      default: return {};
    }
  }

 private:
  const ir::Plan& plan() const { return program_.plan; }
  ProgramTables& tables() { return program_.tables; }
  static const ir::ColumnList& empty() { return ir::empty_columns(); }
  const ir::ColumnList& scope_of(ir::PlanId node) const { return program_.tables.row_type(node); }

  Result<void> expr(const ir::ColumnList& scope, ir::ExprId id) { return resolve_expr(tables(), plan(), scope, id); }

  // The collation goes to the key's expression first, then the expression is resolved.
  Result<void> collation_then_expr(const std::optional<ir::Collation>& collation, ir::ExprId id,
                                   const ir::ColumnList& scope) {
    const auto code = code_of(collation);
    if (!code) return std::unexpected(Error::unsupported("unresolved collation"));
    tables().expr_collations[ir::index(id)] = *code;
    return expr(scope, id);
  }

  Result<void> sort_keys(const std::vector<ir::SortKey>& keys, const ir::ColumnList& scope) {
    for (const auto& key : keys) {
      if (auto done = collation_then_expr(key.collation, key.expr, scope); !done) return done;
    }
    return {};
  }

  Result<void> key_codes(ir::PlanId id, const std::vector<std::optional<ir::Collation>>& collations) {
    std::vector<std::uint8_t> codes;
    for (const auto& collation : collations) {
      const auto code = code_of(collation);
      if (!code) return std::unexpected(Error::unsupported("unresolved key collation"));
      codes.push_back(*code);
    }
    tables().key_collations.insert_or_assign(id, std::move(codes));
    return {};
  }

  Result<void> compile_aggregate(ir::PlanId id, const ir::AggregateNode& node) {
    const ir::ColumnList scope = scope_of(node.input);
    std::vector<std::optional<ir::Collation>> collations;
    for (const auto& key : node.groups) {
      if (auto done = expr(scope, key.expr); !done) return done;
      collations.push_back(key.collation);
      if (!code_of(key.collation)) return std::unexpected(Error::unsupported("unresolved key collation"));
    }
    if (auto done = key_codes(id, collations); !done) return done;
    for (const auto& measure : node.measures) {
      if (measure.arg) {
        if (auto done = collation_then_expr(measure.collation, *measure.arg, scope); !done) return done;
      }
      if (measure.filter) {
        if (auto done = expr(scope, *measure.filter); !done) return done;
      }
      if (auto done = sort_keys(measure.order, scope); !done) return done;
    }
    return {};
  }

  Result<void> compile_window(ir::PlanId id, const ir::WindowNode& node) {
    const ir::ColumnList scope = scope_of(node.input);
    std::vector<std::optional<ir::Collation>> collations;
    for (const auto& key : node.partition) {
      if (auto done = expr(scope, key.expr); !done) return done;
      if (!code_of(key.collation)) return std::unexpected(Error::unsupported("unresolved key collation"));
      collations.push_back(key.collation);
    }
    if (auto done = key_codes(id, collations); !done) return done;
    if (auto done = sort_keys(node.order, scope); !done) return done;
    for (const auto& function : node.functions) {
      if (function.arg) {
        if (auto done = expr(scope, *function.arg); !done) return done;
      }
    }
    return {};
  }

  Result<void> compile_traverse(ir::PlanId id, const ir::TraverseNode& node) {
    if (node.root) {
      if (auto done = expr(empty(), *node.root); !done) return done;
    }
    if (node.spec->ranking) {
      if (auto done = sort_keys(node.spec->ranking->siblings, scope_of(node.hierarchy)); !done) return done;
    }
    return key_codes(id, {node.spec->key_collation});
  }

  ir::ColumnList target_scope(const ir::SourceRef& target) {
    auto set = columns_.entity_set(target);
    if (!set) return empty();
    return ir::output_columns(set->columns);
  }

  Result<void> selector(ir::PlanId id, const ir::WriteSelector& selector, const ir::ColumnList& target) {
    if (const auto* where = std::get_if<ir::WhereSelector>(&selector)) return expr(target, where->condition);
    std::vector<std::uint8_t> codes;
    for (const auto& key : std::get<ir::ByKeySelector>(selector).keys) {
      if (auto done = expr(target, key.expr); !done) return done;
      const auto code = code_of(key.collation);
      if (!code) return std::unexpected(Error::unsupported("unresolved key collation"));
      codes.push_back(*code);
    }
    tables().key_collations.insert_or_assign(id, std::move(codes));
    return {};
  }

  Result<void> precondition(const std::optional<ir::Precondition>& precondition, const ir::ColumnList& target) {
    if (!precondition) return {};
    if (const auto* guard = std::get_if<ir::IfPrecondition>(&*precondition)) return expr(target, guard->expr);
    return std::unexpected(Error::unsupported("ETag preconditions: the in-memory tables have no entity tags"));
  }

  Result<void> compile_join(ir::PlanId id, const ir::JoinNode& node) {
    const ir::ColumnList& outer = scope_of(node.outer);
    const ir::ColumnList& inner = scope_of(node.inner);
    auto pair = std::make_shared<std::vector<ir::OutputColumn>>();
    pair->push_back(ir::OutputColumn{node.outer_alias, ir::NestedRow{outer}, true});
    pair->push_back(ir::OutputColumn{node.inner_alias, ir::NestedRow{inner}, true});
    if (auto done = expr(ir::ColumnList(pair), node.on); !done) return done;
    find_join_keys(id, node, outer, inner);
    return {};
  }

  // A path to one column of the given side: its column position.
  std::optional<std::uint32_t> side_column(ir::ExprId id, std::uint32_t side) const {
    if (plan().exprs().node(id).kind() != ir::ExprKind::field) return std::nullopt;
    const ResolvedPath& path = program_.tables.expr_slots[ir::index(id)];
    if (path.start != ResolvedPath::Start::row || path.steps.size() != 2 || path.steps[0] != side) return std::nullopt;
    return path.steps[1];
  }

  void find_join_keys(ir::PlanId id, const ir::JoinNode& node, const ir::ColumnList& outer, const ir::ColumnList& inner) {
    std::vector<ir::ExprId> conjuncts;
    if (const auto* all = plan().exprs().node(node.on).get_if<ir::AndExpr>()) {
      conjuncts = all->items;
    } else {
      conjuncts.push_back(node.on);
    }
    JoinKeys keys;
    for (const ir::ExprId conjunct : conjuncts) {
      const auto* compare = plan().exprs().node(conjunct).get_if<ir::CompareExpr>();
      if (compare && compare->op == ir::CompareOp::eq) {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> fit;
        if (auto o = side_column(compare->lhs, 0), i = side_column(compare->rhs, 1); o && i) {
          fit = std::pair(*o, *i);
        } else if (auto o2 = side_column(compare->rhs, 0), i2 = side_column(compare->lhs, 1); o2 && i2) {
          fit = std::pair(*o2, *i2);
        }
        if (fit) {
          if (!outer || !inner || fit->first >= outer->size() || fit->second >= inner->size()) return;
          const auto cls = key_class((*outer)[fit->first].type, (*inner)[fit->second].type);
          if (!cls) return;
          std::uint8_t code = 255;
          if (*cls == 2) {
            code = program_.tables.collation_of(conjunct);
            if (code == 255) return;
          }
          keys.outer_positions.push_back(fit->first);
          keys.inner_positions.push_back(fit->second);
          keys.classes.push_back(*cls);
          keys.case_modes.push_back(code);
          continue;
        }
      }
      if (!is_plain_predicate(plan(), conjunct)) return;
    }
    if (!keys.outer_positions.empty()) tables().join_keys.insert_or_assign(id, std::move(keys));
  }

  ResidualProgram& program_;
  ir::SchemaSource& columns_;
};

// Walks through the nodes that pass their input's rows on; answers the node where it stops.
ir::PlanId walk_down(const ir::Plan& plan, ir::PlanId at) {
  for (;;) {
    const ir::PlanNode& node = plan.node(at);
    switch (node.kind()) {
      case ir::PlanKind::filter: at = node.get_if<ir::FilterNode>()->input; break;
      case ir::PlanKind::project: at = node.get_if<ir::ProjectNode>()->input; break;
      case ir::PlanKind::window: at = node.get_if<ir::WindowNode>()->input; break;
      case ir::PlanKind::search: at = node.get_if<ir::SearchNode>()->input; break;
      case ir::PlanKind::sort: at = node.get_if<ir::SortNode>()->input; break;
      case ir::PlanKind::page: at = node.get_if<ir::PageNode>()->input; break;
      case ir::PlanKind::expand: at = node.get_if<ir::ExpandNode>()->input; break;
      default: return at;
    }
  }
}

bool is_exact_count(const ir::Plan& plan, ir::PlanId id) {
  const auto* count = plan.node(id).get_if<ir::CountNode>();
  return count && count->mode == ir::CountMode::exact;
}

}  // namespace

Result<ResidualProgram> compile_program_2(const ir::Plan& plan, ir::PlanId root, ir::SchemaSource& columns,
                                          const ir::PlanLimits& limits) {
  ResidualProgram program{.plan = plan, .root = root};
  ColumnsOnly lookup(columns);
  ir::CaseResultTypes case_types;
  auto validated = ir::validate::plan(program.plan, root, lookup, limits, &case_types);
  if (!validated) return std::unexpected(Error::invalid_plan(std::move(validated.error())));
  ProgramTables& tables = program.tables;
  for (const auto& [id, type] : case_types) {
    if (type.kind != ir::IrType::Kind::scalar) continue;
    if (type.scalar.kind == ir::ScalarKind::decimal || type.scalar.kind == ir::ScalarKind::double_) {
      tables.case_widenings.insert_or_assign(ir::index(id), type.scalar);
    }
  }
  for (auto& [id, row_type] : *validated) tables.node_row_types.emplace(id, std::move(row_type));
  tables.expr_slots.assign(program.plan.exprs().size(), ResolvedPath{});
  tables.expr_collations.assign(program.plan.exprs().size(), 255);

  const std::vector<ir::PlanId> ids = program.plan.subtree_ids(root);
  Compiler compiler(program, columns);
  for (const ir::PlanId id : ids) {
    if (auto done = compiler.compile_node(id); !done) return std::unexpected(std::move(done.error()));
  }

  for (const ir::PlanId id : ids) {
    const ir::PlanKind kind = program.plan.node(id).kind();
    if (kind == ir::PlanKind::sort) {
      if (auto order = find_scan_order(program, id, columns)) program.ordered_sorts.insert_or_assign(id, std::move(*order));
    } else if (kind == ir::PlanKind::filter) {
      if (auto lookup = find_key_lookup(program, id, columns)) program.key_lookups.insert_or_assign(id, std::move(*lookup));
      if (auto read = filter_columns(program, id)) program.filter_columns.insert_or_assign(id, std::move(*read));
      if (auto semi = find_semi_lookup(program, id)) program.semi_lookups.insert_or_assign(id, std::move(*semi));
    }
  }

  // A filter read by key or by semi-join leaves few rows: sorting them beats walking the whole
  // table in a kept permutation, which would also keep the filter from narrowing its scan.
  for (auto& [sort, order] : program.ordered_sorts) {
    ir::PlanId at = program.plan.node(sort).get_if<ir::SortNode>()->input;
    while (at != order.scan) {
      const ir::PlanNode& node = program.plan.node(at);
      if (const auto* filter = node.get_if<ir::FilterNode>()) {
        if (program.key_lookups.contains(at) || program.semi_lookups.contains(at)) order.narrowed = true;
        at = filter->input;
      } else if (const auto* count = node.get_if<ir::CountNode>()) {
        at = count->input;
      } else if (const auto* search = node.get_if<ir::SearchNode>()) {
        at = search->input;
      } else if (const auto* project = node.get_if<ir::ProjectNode>()) {
        at = project->input;
      } else {
        break;
      }
    }
  }

  // Root feed.
  const ir::PlanId fed = walk_down(program.plan, root);
  const ir::PlanNode& feed = program.plan.node(fed);
  if (const auto* input = feed.get_if<ir::InputNode>()) {
    program.root_feed = RootFeed{1, input->slot};
  } else {
    program.root_feed = RootFeed{std::uint8_t(is_exact_count(program.plan, fed) ? 0 : 2), ir::index(fed)};
  }

  // Page, sort and count relations.
  for (const ir::PlanId id : ids) {
    const ir::PlanNode& node = program.plan.node(id);
    if (const auto* expand = node.get_if<ir::ExpandNode>()) {
      const ir::PlanId reached = walk_down(program.plan, expand->each);
      if (is_exact_count(program.plan, reached)) program.counted_subplans.insert_or_assign(expand->each, reached);
    } else if (const auto* page = node.get_if<ir::PageNode>()) {
      if (is_exact_count(program.plan, walk_down(program.plan, page->input))) program.counted_pages.insert(id);
      if (std::holds_alternative<ir::TokenPaging>(page->paging)) {
        ir::PlanId below = page->input;
        for (;;) {
          const ir::PlanNode& current = program.plan.node(below);
          if (const auto* filter = current.get_if<ir::FilterNode>()) below = filter->input;
          else if (const auto* project = current.get_if<ir::ProjectNode>()) below = project->input;
          else if (const auto* count = current.get_if<ir::CountNode>()) below = count->input;
          else break;
        }
        if (program.plan.node(below).kind() != ir::PlanKind::sort) {
          ir::ValidateError error;
          error.kind = ir::ValidateError::Kind::keyset_unsorted;
          return std::unexpected(Error::invalid_plan({ir::LocatedError{id, std::move(error)}}));
        }
        program.keyset_sorts.insert_or_assign(id, below);
        program.key_keeping_sorts.insert(below);
      }
    }
  }
  tables.lambda_scopes.clear();
  return program;
}

}  // namespace vorel::residual
